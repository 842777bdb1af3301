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

// A flake's own brightness under the look's fades, b = e * n * c in [0, 1];
// each fade whose knob is 0 gives exactly 1.
struct Fades {
    float edgeX = 0.0f, edgeY = 0.0f, edgeZ = 0.0f;  // edgeFade times the half extents; 0: no edge fade
    float nearFade = 0.0f;                          // 0: no near fade
    float cover = 1.0f;
};

inline float EdgeFactor(float v, float lo, float hi, float width) {
    const float below = v - lo, above = hi - v;
    const float d = below < above ? below : above;
    return ClampUnit(d / width);
}

inline float Brightness(const Fades& f, const float box[6], float x, float y, float z, float ahead) {
    float e = 1.0f;
    if (f.edgeX != 0.0f) {
        e = EdgeFactor(x, box[0], box[3], f.edgeX) * EdgeFactor(y, box[1], box[4], f.edgeY);
        e = e * EdgeFactor(z, box[2], box[5], f.edgeZ);
    }
    const float n = f.nearFade != 0.0f ? ClampUnit(ahead / f.nearFade) : 1.0f;
    return (e * n) * f.cover;
}

inline uint32_t FadedColour(uint32_t colour, float b) {
    const auto channel = [b](uint32_t c) {
        return static_cast<uint32_t>(static_cast<uint8_t>(static_cast<float>(c & 0xFFu) * b + 0.5f));
    };
    return channel(colour) | (channel(colour >> 8) << 8) | (channel(colour >> 16) << 16) | (colour & 0xFF000000u);
}

template <bool kMotion, bool kPerVertex>
void MoveAndDrawWith(const SnowFrame& frame, int32_t perBatch) {
    FlakeBatchBuffers& batch = snowFrame.batch;
    if (!frame.look.fades && batch.coloursFaded) {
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
    RwV3d offset[6];
    for (int v = 0; v < 6; ++v) {
        const RwV3d& p = snowFrame.flakeTemplate[v].objVertex;
        offset[v] = RwV3d{(p.x * right.x + p.y * up.x) + p.z * at.x, (p.x * right.y + p.y * up.y) + p.z * at.y,
                          (p.x * right.z + p.y * up.z) + p.z * at.z};
    }
    const VardSnowLook& knobs = frame.look.knobs;
    Fades fades;
    if (kPerVertex) {
        if (knobs.edgeFade != 0.0f) {
            fades.edgeX = knobs.edgeFade * kBoxHalfXY;
            fades.edgeY = knobs.edgeFade * kBoxHalfXY;
            fades.edgeZ = knobs.edgeFade * kBoxHalfZ;
        }
        fades.nearFade = knobs.nearFade;
        fades.cover = frame.cover;
    }
    const uint32_t colour = snowFrame.flakeTemplate[0].color;

    int32_t inBatch = 0;
    for (int32_t k = 0; k < frame.count; ++k) {
        SnowFlake& flake = SnowFlakesArray[k];
        MoveFlake<WrapAxis, kMotion>(flake, *ms_fTimeStep, snowFrame.drift, frame.box, static_cast<uint32_t>(k),
                                     frame.motion);
        // Held in locals: the vertex stores below could alias the flake, and
        // the compiler would load it again for every vertex.
        const float x = flake.x, y = flake.y, z = flake.z;
        SnowMat.m.pos = RwV3d{x, y, z};
        if (!frame.draw) continue;

        // A flake's square lies in a plane parallel to the camera's: with its
        // centre not in front, no part of it can be seen.
        const float ahead = ((x - camera.x) * up.x + (y - camera.y) * up.y) + (z - camera.z) * up.z;
        if (ahead <= 0.0f) continue;

        float b = 1.0f, s = 1.0f;
        if (kPerVertex) {
            if (frame.look.fades) {
                b = Brightness(fades, frame.box, x, y, z, ahead);
                if (!(b > 0.0f)) continue;  // faded out, or not a number
            }
            s = frame.look.size;
            if (knobs.sizeSpread != 0.0f) {
                const float v = 2.0f * IndexHash(static_cast<uint32_t>(k), kSizeHash) - 1.0f;
                s = s * (1.0f + knobs.sizeSpread * v);
            }
        }

        RxObjSpace3DVertex* out = batch.vertices + inBatch * 6;
        if (inBatch >= batch.preparedFlakes) {
            // The normal, colour, u and v never change once the template
            // exists: each slot takes them once.
            for (int v = 0; v < 6; ++v) out[v] = snowFrame.flakeTemplate[v];
            batch.preparedFlakes = inBatch + 1;
        }
        if (kPerVertex && frame.look.fades) {
            const uint32_t c = b == 1.0f ? colour : FadedColour(colour, b);
            for (int v = 0; v < 6; ++v) out[v].color = c;
            batch.coloursFaded = true;
        }
        if (!kPerVertex || s == 1.0f) {
            for (int v = 0; v < 6; ++v) out[v].objVertex = RwV3d{offset[v].x + x, offset[v].y + y, offset[v].z + z};
        } else {
            for (int v = 0; v < 6; ++v) {
                out[v].objVertex = RwV3d{offset[v].x * s + x, offset[v].y * s + y, offset[v].z * s + z};
            }
        }
        if (++inBatch == perBatch) {
            DrawBatch(batch, inBatch);
            inBatch = 0;
        }
    }
    if (inBatch > 0) DrawBatch(batch, inBatch);
}

}  // namespace

void MoveAndDrawBatched(const SnowFrame& frame, int32_t perBatch) {
    FlakeBatchBuffers& batch = snowFrame.batch;
    if (!batch.orderBuilt) {
        for (int32_t k = 0; k < kBatchVertices; ++k) batch.order[k] = static_cast<uint16_t>(k);
        batch.orderBuilt = true;
    }
    if (frame.look.motion) {
        if (frame.look.perVertex) {
            MoveAndDrawWith<true, true>(frame, perBatch);
        } else {
            MoveAndDrawWith<true, false>(frame, perBatch);
        }
    } else if (frame.look.perVertex) {
        MoveAndDrawWith<false, true>(frame, perBatch);
    } else {
        MoveAndDrawWith<false, false>(frame, perBatch);
    }
}
