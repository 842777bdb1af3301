#include "snow/flakebatch.h"

#include "snow/flakefield.h"
#include "snow/gameitems.h"

namespace {

// The flakes are already in world space.
RwMatrixTag identity = {{1.0f, 0.0f, 0.0f}, 0, {0.0f, 1.0f, 0.0f}, 0, {0.0f, 0.0f, 1.0f}, 0, {0.0f, 0.0f, 0.0f}, 0};

// One transform, one indexed draw, one end, for `flakes` flakes; a batch
// whose transform fails is not drawn.
void DrawBatch(FlakeBatchBuffers& batch, int32_t flakes) {
    const auto vertices = static_cast<uint32_t>(flakes * 6);
    if (RwIm3DTransform(batch.vertices, vertices, &identity, rwIM3D_VERTEXUV) == nullptr) return;
    RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, batch.order, static_cast<int32_t>(vertices));
    RwIm3DEnd();
}

// The clamp to [0, 1] of d / width (width > 0), as ClampUnit gives it, with
// the division only where it can change the result: at or past the width
// the quotient is at least 1, below 0 it is negative.
inline float FadeFactor(float d, float width) {
    if (d >= width) return 1.0f;
    if (d < 0.0f) return 0.0f;
    return d / width;  // [0, 1]; -0 and NaN as the division gives them
}

// One axis of the edge fade: the distance to the nearer face, over the
// fade's width.
inline float EdgeFactor(float v, float lo, float hi, float width) {
    const float below = v - lo, above = hi - v;
    return FadeFactor(below < above ? below : above, width);
}

// A flake's own brightness under the look's fades, b = e * n * c in [0, 1];
// each fade whose knob is 0 gives exactly 1 (and a product with 1 is exact).
struct Fades {
    float edgeX = 0.0f, edgeY = 0.0f, edgeZ = 0.0f;  // edgeFade times the half extents; 0: no edge fade
    float nearFade = 0.0f;                          // 0: no near fade
    float cover = 1.0f;
};

template <bool kAllFades = false>
inline float Brightness(const Fades& f, const float box[6], float x, float y, float z, float ahead) {
    float e = 1.0f;
    if (kAllFades || f.edgeX != 0.0f) {
        e = EdgeFactor(x, box[0], box[3], f.edgeX) * EdgeFactor(y, box[1], box[4], f.edgeY);
        e = e * EdgeFactor(z, box[2], box[5], f.edgeZ);
    }
    const float n = kAllFades || f.nearFade != 0.0f ? FadeFactor(ahead, f.nearFade) : 1.0f;
    return (e * n) * f.cover;
}

// (uint8)(channel * b + 0.5f) for red, green and blue; alpha as it is.
struct ColourFade {
    uint32_t colour;      // the template's
    float r, g, b;        // its channels as floats
    bool grey;            // red, green and blue alike: one channel computed
    uint32_t Faded(float brightness) const {
        const auto channel = [brightness](float c) { return static_cast<uint32_t>(static_cast<uint8_t>(c * brightness + 0.5f)); };
        const uint32_t alpha = colour & 0xFF000000u;
        if (grey) return channel(r) * 0x010101u | alpha;
        return channel(r) | (channel(g) << 8) | (channel(b) << 16) | alpha;
    }
};

// Corner v of a flake's square is offset corner[kCornerOf[v]]: the
// template's vertices 3 and 5 are its vertices 0 and 2 again (the two
// triangles share that diagonal), so four offsets serve all six.
constexpr int kCornerOf[6] = {0, 1, 2, 0, 3, 2};
constexpr int kCornerVertex[4] = {0, 1, 2, 4};

// kAll (every knob on, as the presets have it): the size and fall tables
// are kept and every fade is on, so no flake tests for any of it.
template <int kMotion, bool kSize, bool kFades, bool kAll = false>
void MoveAndDrawWith(const SnowFrame& frame, int32_t perBatch) {
    FlakeBatchBuffers& batch = snowFrame.batch;
    if (!kFades && batch.coloursFaded) {
        // Slots an earlier frame faded take the template's colour again.
        batch.preparedFlakes = 0;
        batch.coloursFaded = false;
    }

    // In this z-up world the matrix's `up` field is the viewing direction and
    // `at` is up (see RwMatrixTag).
    const RwV3d camera = frame.camera.pos;
    const RwV3d right = frame.camera.right, up = frame.camera.up, at = frame.camera.at;
    // Each corner's offset from its flake, ((x * right + y * up) + z * at)
    // per component in that order: the same for every flake of the frame.
    RwV3d corner[4];
    for (int c = 0; c < 4; ++c) {
        const RwV3d& p = snowFrame.flakeTemplate[kCornerVertex[c]].objVertex;
        corner[c] = RwV3d{(p.x * right.x + p.y * up.x) + p.z * at.x, (p.x * right.y + p.y * up.y) + p.z * at.y,
                          (p.x * right.z + p.y * up.z) + p.z * at.z};
    }
    const VardSnowLook& knobs = frame.look.knobs;
    Fades fades;
    if (kFades) {
        if (knobs.edgeFade != 0.0f) {
            fades.edgeX = knobs.edgeFade * kBoxHalfXY;
            fades.edgeY = knobs.edgeFade * kBoxHalfXY;
            fades.edgeZ = knobs.edgeFade * kBoxHalfZ;
        }
        fades.nearFade = knobs.nearFade;
        fades.cover = frame.cover;
    }
    const uint32_t colour = snowFrame.flakeTemplate[0].color;
    const ColourFade shade{colour, static_cast<float>(colour & 0xFFu), static_cast<float>((colour >> 8) & 0xFFu),
                           static_cast<float>((colour >> 16) & 0xFFu),
                           ((colour ^ (colour >> 8)) & 0xFFu) == 0 && ((colour ^ (colour >> 16)) & 0xFFu) == 0};
    const float* sizes = snowFrame.look.factors.size;
    const bool sizesKept = kSize && sizes != nullptr && knobs.sizeSpread != 0.0f;

    // The frame's inputs as locals: the flake and vertex stores below could
    // alias the frame's record, and each would be loaded again per flake.
    float box[6];
    for (int k = 0; k < 6; ++k) box[k] = frame.box[k];
    const bool draw = frame.draw;
    const FlakeMotion motion = frame.motion;
    const float lookSize = frame.look.size, sizeSpread = knobs.sizeSpread;
    SnowFlake* const flakes = SnowFlakesArray;
    const float* const timeStep = ms_fTimeStep;
    const int32_t count = frame.count;
    int32_t prepared = batch.preparedFlakes;
    int32_t inBatch = 0;
    RxObjSpace3DVertex* out = batch.vertices;
    const SnowFlake* last = nullptr;
    for (int32_t k = 0; k < count; ++k) {
        SnowFlake& flake = flakes[k];
        MoveFlake<WrapAxis, kMotion>(flake, *timeStep, snowFrame.drift, box, static_cast<uint32_t>(k), motion);
        last = &flake;
        if (!draw) continue;
        // Held in locals: the vertex stores below could alias the flake, and
        // the compiler would load it again for every vertex.
        const float x = flake.x, y = flake.y, z = flake.z;

        // A flake's square lies in a plane parallel to the camera's: with its
        // centre not in front, no part of it can be seen.
        const float ahead = ((x - camera.x) * up.x + (y - camera.y) * up.y) + (z - camera.z) * up.z;
        if (ahead <= 0.0f) continue;

        float b = 1.0f;
        if (kFades) {
            b = Brightness<kAll>(fades, box, x, y, z, ahead);
            if (!(b > 0.0f)) continue;  // faded out, or not a number
        }
        if (inBatch >= prepared) {
            // The normal, colour, u and v never change once the template
            // exists: each slot takes them once.
            for (int v = 0; v < 6; ++v) out[v] = snowFrame.flakeTemplate[v];
            prepared = inBatch + 1;
        }
        if (kFades) {
            const uint32_t c = b == 1.0f ? colour : shade.Faded(b);
            for (int v = 0; v < 6; ++v) out[v].color = c;
        }
        RwV3d p[4];
        if (kSize) {
            // An offset times 1 is the offset to the bit, so a flake whose s
            // is 1 needs no case of its own.
            const float s = kAll || sizesKept ? sizes[k] : SizeFactor(static_cast<uint32_t>(k), lookSize, sizeSpread);
            for (int c = 0; c < 4; ++c) p[c] = RwV3d{corner[c].x * s + x, corner[c].y * s + y, corner[c].z * s + z};
        } else {
            for (int c = 0; c < 4; ++c) p[c] = RwV3d{corner[c].x + x, corner[c].y + y, corner[c].z + z};
        }
        for (int v = 0; v < 6; ++v) out[v].objVertex = p[kCornerOf[v]];
        out += 6;
        if (++inBatch == perBatch) {
            DrawBatch(batch, inBatch);
            inBatch = 0;
            out = batch.vertices;
        }
    }
    if (inBatch > 0) DrawBatch(batch, inBatch);
    batch.preparedFlakes = prepared;
    if (kFades) batch.coloursFaded = true;
    // The camera's matrix with its pos at the last flake moved, as after the
    // per-flake drawing; nothing reads it in between (the game gets the
    // identity here).
    if (last != nullptr) SnowMat.m.pos = RwV3d{last->x, last->y, last->z};
}

}  // namespace

void MoveAndDrawBatched(const SnowFrame& frame, int32_t perBatch) {
    FlakeBatchBuffers& batch = snowFrame.batch;
    if (!batch.orderBuilt) {
        for (int32_t k = 0; k < kBatchVertices; ++k) batch.order[k] = static_cast<uint16_t>(k);
        batch.orderBuilt = true;
    }
    const bool size = frame.look.size != 1.0f || frame.look.knobs.sizeSpread != 0.0f;
    const int which = (frame.look.motion ? 4 : 0) | (size ? 2 : 0) | (frame.look.fades ? 1 : 0);
    const FlakeMotion& m = frame.motion;
    const bool allMotion = frame.look.motion && m.windXOn && m.windYOn && m.fallSpread != 0.0f && m.fallFactors != nullptr;
    const VardSnowLook& knobs = frame.look.knobs;
    const bool allFades = knobs.edgeFade != 0.0f && knobs.nearFade != 0.0f && knobs.coverFade != 0.0f;
    const bool sizesKept = knobs.sizeSpread != 0.0f && snowFrame.look.factors.size != nullptr;
    if (allMotion) {
        if (size && allFades && sizesKept) {
            MoveAndDrawWith<kLookAllMotion, true, true, true>(frame, perBatch);
            return;
        }
        if (size && frame.look.fades) {
            MoveAndDrawWith<kLookAllMotion, true, true>(frame, perBatch);
            return;
        }
        if (!size && !frame.look.fades) {
            MoveAndDrawWith<kLookAllMotion, false, false>(frame, perBatch);
            return;
        }
    }
    switch (which) {
        case 0: MoveAndDrawWith<kNoLook, false, false>(frame, perBatch); break;
        case 1: MoveAndDrawWith<kNoLook, false, true>(frame, perBatch); break;
        case 2: MoveAndDrawWith<kNoLook, true, false>(frame, perBatch); break;
        case 3: MoveAndDrawWith<kNoLook, true, true>(frame, perBatch); break;
        case 4: MoveAndDrawWith<kLookMotion, false, false>(frame, perBatch); break;
        case 5: MoveAndDrawWith<kLookMotion, false, true>(frame, perBatch); break;
        case 6: MoveAndDrawWith<kLookMotion, true, false>(frame, perBatch); break;
        default: MoveAndDrawWith<kLookMotion, true, true>(frame, perBatch); break;
    }
}
