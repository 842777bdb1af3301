#include "snow/flakebatch.h"

#include <cstring>

#include "snow/flakefade.h"
#include "snow/flakefield.h"
#include "snow/gameitems.h"
#include "vardsnow/logger.h"

namespace {

// The flakes are already in world space.
RwMatrixTag identity = {{1.0f, 0.0f, 0.0f}, 0, {0.0f, 1.0f, 0.0f}, 0, {0.0f, 0.0f, 1.0f}, 0, {0.0f, 0.0f, 0.0f}, 0};

// What the engine did with one frame's batches, for the ceiling and the log.
struct Refusals {
    int32_t tried = 0;     // transforms sent, taken or not
    int32_t refused = 0;   // of those, refused
    uint32_t largest = 0;  // vertices of the largest transform refused
};

// One transform, one indexed draw, one end, for the `flakes` flakes from
// slot `first`; false, with no draw and no end, when the transform is
// refused.
bool SendBatch(FlakeBatchBuffers& batch, int32_t first, int32_t flakes) {
    const auto vertices = static_cast<uint32_t>(flakes * 6);
    if (RwIm3DTransform(batch.vertices + first * 6, vertices, &identity, rwIM3D_VERTEXUV) == nullptr) return false;
    RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, batch.order, static_cast<int32_t>(vertices));
    RwIm3DEnd();
    return true;
}

// The `flakes` flakes in the batch buffers, as one batch. Where the engine
// refuses a batch of m > 1 flakes, the same flakes go again at once in
// batches of m / 2, halving on each refusal, and the ceiling comes down to
// the size reached. A refused single flake is skipped and the next one
// tried, as per-flake drawing skips a flake whose transform fails: nothing
// ends the frame early.
void DrawBatch(FlakeBatchBuffers& batch, int32_t flakes, Refusals& r) {
    int32_t size = flakes;
    for (int32_t at = 0; at < flakes;) {
        const int32_t n = flakes - at < size ? flakes - at : size;
        ++r.tried;
        if (SendBatch(batch, at, n)) {
            at += n;
            continue;
        }
        ++r.refused;
        const auto vertices = static_cast<uint32_t>(n * 6);
        if (vertices > r.largest) r.largest = vertices;
        if (n == 1) {
            ++at;
            continue;
        }
        size = n / 2;
        if (size < batch.ceiling) batch.ceiling = size;
    }
}

// After the frame's batches: the ceiling grows back after kFramesToGrow
// frames in a row without a refusal, and a ceiling below every one logged
// before is logged, while the log's own ceiling allows.
void AfterBatches(FlakeBatchBuffers& batch, const Refusals& r, const BatchSize& size) {
    if (r.tried == 0) return;  // nothing learnt of the engine
    if (r.refused == 0) {
        if (++batch.cleanFrames < kFramesToGrow) return;
        batch.cleanFrames = 0;
        batch.ceiling = batch.ceiling < kMaxFlakesPerBatch / 2 ? batch.ceiling * 2 : kMaxFlakesPerBatch;
        return;
    }
    batch.cleanFrames = 0;
    if (batch.ceiling >= batch.lowestLogged || batch.linesLogged >= kMostRefusalLines) return;
    batch.lowestLogged = batch.ceiling;
    ++batch.linesLogged;
    const char* const last = batch.linesLogged == kMostRefusalLines ? "; no further refusals are logged" : "";
    const char* const from = size.fromLook ? "the look's, with" : "from";
    if (batch.ceiling > 1) {
        logger->Print(LogP_Warn,
                      "the game refused batches of %u vertices; batches of at most %d flakes until %d frames pass "
                      "without a refusal (in force: %d flakes, %s SnowFlakesPerBatch = %d)%s",
                      r.largest, batch.ceiling, kFramesToGrow, size.flakes, from, size.asSet, last);
    } else {
        logger->Print(LogP_Warn,
                      "the game refused batches of %u vertices, down to one flake: a flake it refuses is skipped "
                      "(in force: %d flakes, %s SnowFlakesPerBatch = %d)%s",
                      r.largest, size.flakes, from, size.asSet, last);
    }
}

// Corner v of a flake's square is offset corner[kCornerOf[v]]: the
// template's vertices 3 and 5 are its vertices 0 and 2 again (the two
// triangles share that diagonal), so four offsets serve all six.
constexpr int kCornerOf[6] = {0, 1, 2, 0, 3, 2};
constexpr int kCornerVertex[4] = {0, 1, 2, 4};

// Each corner's offset from its flake, ((x * right + y * up) + z * at) per
// component in that order: the same for every flake of the frame.
struct FlakeCorners {
    RwV3d offset[4];
    // Corner 2 is corner 0 negated and corner 3 is corner 1 negated, bit for
    // bit and with no NaN: as the template's square is, unless a zero's sign
    // differs.
    bool mirrored;
};

// a is b with its sign bit flipped, and a is a number: a == a is false
// only for a NaN.
inline bool IsNegated(float a, float b) {
    uint32_t x, y;
    memcpy(&x, &a, sizeof x);
    memcpy(&y, &b, sizeof y);
    return x == (y ^ 0x80000000u) && a == a;
}

FlakeCorners CornersOf(const RwMatrixTag& camera) {
    // In this z-up world the matrix's `up` field is the viewing direction and
    // `at` is up (see RwMatrixTag).
    const RwV3d right = camera.right, view = camera.up, at = camera.at;
    FlakeCorners out{};
    for (int c = 0; c < 4; ++c) {
        const RwV3d& p = keptSnow.flakeTemplate[kCornerVertex[c]].objVertex;
        out.offset[c] = RwV3d{(p.x * right.x + p.y * view.x) + p.z * at.x, (p.x * right.y + p.y * view.y) + p.z * at.y,
                              (p.x * right.z + p.y * view.z) + p.z * at.z};
    }
    out.mirrored = true;
    for (int c = 0; c < 2; ++c) {
        const RwV3d &a = out.offset[c], &b = out.offset[c + 2];
        out.mirrored = out.mirrored && IsNegated(a.x, b.x) && IsNegated(a.y, b.y) && IsNegated(a.z, b.z);
    }
    return out;
}

// What drawing flakes takes from the frame: the same for each run.
struct DrawSetup {
    RwV3d camera;             // the camera's position
    RwV3d view;               // its viewing direction, the matrix's `up` (see RwMatrixTag)
    FlakeCorners corners;
    float box[6];
    Fades fades;
    InnerBand bands[3];       // every-knob drawing: where each axis's edge factor is 1
    ColourFade shade;
    uint32_t coverColour;     // every-knob drawing: a flake only the cover fade acts on
    const float* sizes;       // each flake's size factor, or null
    float lookSize, sizeSpread;
};

// Where the next flake goes in the batch buffers.
struct BatchCursor {
    RxObjSpace3DVertex* out;  // its first vertex
    int32_t inBatch;          // flakes in the batch so far
    int32_t prepared;         // slots that hold the template's normal, colour, u and v
};

// Moves flakes first .. end - 1 in order.
template <LookMotionKind kMotion>
__attribute__((noinline)) void MoveRun(const SnowFrame& frame, SnowFlake* flakes, int32_t first, int32_t end) {
    // Locals: the flake stores could alias the frame's record, and each
    // input would be loaded again per flake.
    const FieldBox field = frame.field;
    const FlakeMotion motion = frame.motion;
    const float* const timeStep = ms_fTimeStep;
    // The drift in a local for the run: nothing else reads it meanwhile.
    FlakeDrift drift = keptSnow.drift;
    for (int32_t k = first; k < end; ++k) {
        MoveFlake<WrapAxis, kMotion>(flakes[k], *timeStep, drift, field, static_cast<uint32_t>(k), motion);
    }
    keptSnow.drift = drift;
}

// What a run of flakes is drawn with: VardSnow's own square, each flake's
// own size, the fades, both, or every knob on as the presets have it (the
// size table is kept, every fade is on, the cover is above 0, each axis's
// band is not empty, the colour is grey and the corners are mirrored, so no
// flake tests for any of it).
enum class DrawKind { kPlain, kSize, kFades, kSizeAndFades, kEveryKnob };

// The colour of a flake with every knob on: only the fades that act on it
// are multiplied in, in order, the others giving exactly 1. Below an axis's
// band the other face is at least the width away (the band is not empty),
// so the lower face's distance gives the factor the nearer face's would;
// above it, the upper face's; a NaN goes the first way and stays NaN. False
// when the flake is faded out (or its brightness is not a number). The box
// and the edge widths are read from the setup: few flakes need them, and
// registers are short; the run keeps the rest in locals.
struct EveryKnobLocals {
    const InnerBand &bandX, &bandY, &bandZ;
    const Fades& fades;  // the near fade and the cover
    const ColourFade& shade;
    uint32_t coverColour;
};
__attribute__((always_inline)) inline bool EveryKnobColour(const DrawSetup& setup, const EveryKnobLocals& l, float x,
                                                           float y, float z, float ahead, uint32_t& faded) {
    const float* const far = setup.box;
    const Fades& f = setup.fades;
    const InnerBand &bandX = l.bandX, &bandY = l.bandY, &bandZ = l.bandZ;
    const Fades& fades = l.fades;
    float b = 1.0f;
    if (!(x >= bandX.from)) b = FadeFactor(x - far[0], f.edgeX);
    else if (!(x <= bandX.to)) b = FadeFactor(far[3] - x, f.edgeX);
    if (!(y >= bandY.from)) b = b * FadeFactor(y - far[1], f.edgeY);
    else if (!(y <= bandY.to)) b = b * FadeFactor(far[4] - y, f.edgeY);
    if (!(z >= bandZ.from)) b = b * FadeFactor(z - far[2], f.edgeZ);
    else if (!(z <= bandZ.to)) b = b * FadeFactor(far[5] - z, f.edgeZ);
    if (!(ahead >= fades.nearFade)) b = b * FadeFactor(ahead, fades.nearFade);
    // Where b is 1, b times the cover is the cover, which is above 0.
    if (b == 1.0f) {
        faded = l.coverColour;
        return true;
    }
    b = b * fades.cover;
    if (!(b > 0.0f)) return false;
    faded = l.shade.FadedGrey(b);
    return true;
}

// A flake's four corners at (x, y, z), its offsets scaled by s. An offset
// times 1 is the offset to the bit, so a flake whose s is 1 needs no case
// of its own. kMirrored: corner 2 is corner 0 negated and corner 3 corner
// 1 negated (FlakeCorners::mirrored), and x - a is x + (-a) to the bit, so
// two products serve four.
template <bool kMirrored>
__attribute__((always_inline)) inline void PlaceCorners(const RwV3d (&corner)[4], float s, float x, float y, float z,
                                                        RwV3d (&p)[4]) {
    if (kMirrored) {
        const RwV3d a{corner[0].x * s, corner[0].y * s, corner[0].z * s};
        const RwV3d c{corner[1].x * s, corner[1].y * s, corner[1].z * s};
        p[0] = RwV3d{x + a.x, y + a.y, z + a.z};
        p[1] = RwV3d{x + c.x, y + c.y, z + c.z};
        p[2] = RwV3d{x - a.x, y - a.y, z - a.z};
        p[3] = RwV3d{x - c.x, y - c.y, z - c.z};
    } else {
        for (int k = 0; k < 4; ++k) p[k] = RwV3d{corner[k].x * s + x, corner[k].y * s + y, corner[k].z * s + z};
    }
}

// Puts each of flakes first .. end - 1 in front of the camera into the
// batch at `cursor`, with its own size and fades as `kKind` says. The run
// must not fill the batch before its last flake.
template <DrawKind kKind>
__attribute__((noinline)) void DrawRun(const DrawSetup& setup, const SnowFlake* flakes, int32_t first, int32_t end,
                                       BatchCursor& cursor) {
    constexpr bool kAll = kKind == DrawKind::kEveryKnob;
    constexpr bool kSize = kAll || kKind == DrawKind::kSize || kKind == DrawKind::kSizeAndFades;
    constexpr bool kFades = kAll || kKind == DrawKind::kFades || kKind == DrawKind::kSizeAndFades;
    // Locals, as in MoveRun: the vertex stores could alias the setup.
    const RwV3d camera = setup.camera, view = setup.view;
    RwV3d corner[4];
    for (int c = 0; c < 4; ++c) corner[c] = setup.corners.offset[c];
    float box[6];
    for (int k = 0; k < 6; ++k) box[k] = setup.box[k];
    const Fades fades = setup.fades;
    const InnerBand bandX = setup.bands[0], bandY = setup.bands[1], bandZ = setup.bands[2];
    const ColourFade shade = setup.shade;
    const uint32_t colour = shade.colour, coverColour = setup.coverColour;
    const float* const sizes = setup.sizes;
    const float lookSize = setup.lookSize, sizeSpread = setup.sizeSpread;
    RxObjSpace3DVertex* out = cursor.out;
    int32_t inBatch = cursor.inBatch, prepared = cursor.prepared;
    for (int32_t k = first; k < end; ++k) {
        // Held in locals: the vertex stores below could alias the flake, and
        // the compiler would load it again for every vertex.
        const float x = flakes[k].x, y = flakes[k].y, z = flakes[k].z;

        // A flake's square lies in a plane parallel to the camera's: with its
        // centre not in front, no part of it can be seen.
        const float ahead = VardSnowFlakeAhead(x, y, z, camera, view);
        if (!VardSnowFlakeInFront(ahead)) continue;  // behind, beside, or not a number

        uint32_t faded = colour;
        if (kAll) {
            if (!EveryKnobColour(setup, EveryKnobLocals{bandX, bandY, bandZ, fades, shade, coverColour}, x, y, z, ahead,
                                 faded)) {
                continue;  // faded out
            }
        } else if (kFades) {
            const float b = Brightness(fades, box, x, y, z, ahead);
            if (!(b > 0.0f)) continue;  // faded out, or not a number
            faded = shade.Faded(b);
        }
        if (inBatch >= prepared) {
            // The normal, colour, u and v never change once the template
            // exists: each slot takes them once.
            for (int v = 0; v < 6; ++v) out[v] = keptSnow.flakeTemplate[v];
            prepared = inBatch + 1;
        }
        if (kFades) {
            for (int v = 0; v < 6; ++v) out[v].color = faded;
        }
        RwV3d p[4];
        if (kSize) {
            const float s = kAll || sizes != nullptr ? sizes[k]
                                                     : SizeFactor(static_cast<uint32_t>(k), lookSize, sizeSpread);
            PlaceCorners<kAll>(corner, s, x, y, z, p);
        } else {
            for (int c = 0; c < 4; ++c) p[c] = RwV3d{corner[c].x + x, corner[c].y + y, corner[c].z + z};
        }
        for (int v = 0; v < 6; ++v) out[v].objVertex = p[kCornerOf[v]];
        out += 6;
        ++inBatch;
    }
    cursor = BatchCursor{out, inBatch, prepared};
}

using MoveFn = void (*)(const SnowFrame&, SnowFlake*, int32_t, int32_t);
using DrawFn = void (*)(const DrawSetup&, const SnowFlake*, int32_t, int32_t, BatchCursor&);

MoveFn MoveFor(const SnowFrame& frame) {
    const FlakeMotion& m = frame.motion;
    if (!frame.look.motion) return MoveRun<kNoLook>;
    if (m.windXOn && m.windYOn && m.fallSpread != 0.0f && m.fallFactors != nullptr) return MoveRun<kLookAllMotion>;
    return MoveRun<kLookMotion>;
}

DrawSetup SetupFor(const SnowFrame& frame) {
    const VardSnowLook& knobs = frame.look.knobs;
    const uint32_t colour = keptSnow.flakeTemplate[0].color;
    DrawSetup s{.camera = frame.camera.pos,
                .view = frame.camera.up,
                .corners = CornersOf(frame.camera),
                .box = {},
                .fades = {},
                .bands = {},
                .shade = ColourFade(colour),
                .coverColour = colour,
                .sizes = nullptr,
                .lookSize = frame.look.size,
                .sizeSpread = knobs.sizeSpread};
    for (int k = 0; k < 6; ++k) s.box[k] = frame.field.face[k];
    if (frame.look.fades) {
        if (knobs.edgeFade != 0.0f) {
            s.fades.edgeX = knobs.edgeFade * frame.field.halfXY;
            s.fades.edgeY = knobs.edgeFade * frame.field.halfXY;
            s.fades.edgeZ = knobs.edgeFade * frame.field.halfZ;
        }
        s.fades.nearFade = knobs.nearFade;
        s.fades.cover = frame.cover;
    }
    if (knobs.sizeSpread != 0.0f) s.sizes = keptSnow.look.factors.size;
    return s;
}

// Whether this frame can be drawn with every knob on (the size table is
// kept only for a size spread, so each flake has its own size); when it
// can, the setup gets the bands of each axis and the colour of a flake only
// the cover fade acts on.
bool PrepareEveryKnob(const SnowFrame& frame, DrawSetup& s) {
    const VardSnowLook& knobs = frame.look.knobs;
    bool every = s.sizes != nullptr && knobs.edgeFade != 0.0f && knobs.nearFade != 0.0f && knobs.coverFade != 0.0f &&
                 s.corners.mirrored && s.fades.cover > 0.0f && s.shade.grey;
    for (int a = 0; a < 3 && every; ++a) {
        const float width = a == 2 ? s.fades.edgeZ : s.fades.edgeX;
        s.bands[a] = InnerBandOf(s.box[a], s.box[a + 3], width);
        every = s.bands[a].from <= s.bands[a].to;
    }
    if (every) s.coverColour = s.shade.Faded(s.fades.cover);
    return every;
}

// The run's drawing for this frame's look.
DrawFn DrawFor(const SnowFrame& frame, bool everyKnob) {
    const bool size = frame.look.size != 1.0f || frame.look.knobs.sizeSpread != 0.0f;
    if (everyKnob) return DrawRun<DrawKind::kEveryKnob>;
    if (size) return frame.look.fades ? DrawRun<DrawKind::kSizeAndFades> : DrawRun<DrawKind::kSize>;
    return frame.look.fades ? DrawRun<DrawKind::kFades> : DrawRun<DrawKind::kPlain>;
}

}  // namespace

void MoveAndDrawBatched(const SnowFrame& frame, BatchSize size) {
    // The runs below need room for at least one flake, and the buffers hold
    // the largest batch.
    if (size.flakes < 1 || size.flakes > kMaxFlakesPerBatch) size.flakes = kMaxFlakesPerBatch;
    FlakeBatchBuffers& batch = keptSnow.batch;
    Refusals refused;
    if (!batch.orderBuilt) {
        for (int32_t k = 0; k < kBatchVertices; ++k) batch.order[k] = static_cast<uint16_t>(k);
        batch.orderBuilt = true;
    }
    if (!frame.look.fades && batch.coloursFaded) {
        // Slots an earlier frame faded take the template's colour again.
        batch.preparedFlakes = 0;
        batch.coloursFaded = false;
    }
    const MoveFn move = MoveFor(frame);
    DrawSetup setup = SetupFor(frame);
    const DrawFn draw = DrawFor(frame, PrepareEveryKnob(frame, setup));
    SnowFlake* const flakes = SnowFlakesArray;
    const int32_t count = frame.count;
    BatchCursor cursor{batch.vertices, 0, batch.preparedFlakes};
    for (int32_t first = 0; first < count;) {
        // A run of flakes that cannot fill the batch before its last one:
        // all of them move, then those in front are drawn. Each draw call
        // still comes after the same flakes moved as when each flake is
        // moved and drawn in turn, and each loop has the registers to itself.
        // A refusal can lower the ceiling between runs (to 1 at the least).
        const int32_t most = size.flakes < batch.ceiling ? size.flakes : batch.ceiling;
        const int32_t room = most - cursor.inBatch;
        const int32_t end = count - first < room ? count : first + room;
        move(frame, flakes, first, end);
        if (frame.draw) draw(setup, flakes, first, end, cursor);
        first = end;
        if (cursor.inBatch == most) {
            DrawBatch(batch, cursor.inBatch, refused);
            cursor = BatchCursor{batch.vertices, 0, cursor.prepared};
        }
    }
    if (cursor.inBatch > 0) DrawBatch(batch, cursor.inBatch, refused);
    AfterBatches(batch, refused, size);
    batch.preparedFlakes = cursor.prepared;
    if (frame.look.fades) batch.coloursFaded = true;
    // The camera's matrix with its pos at the last flake moved, as after the
    // per-flake drawing; nothing reads it in between (the game gets the
    // identity here).
    if (count > 0) SnowMat.m.pos = RwV3d{flakes[count - 1].x, flakes[count - 1].y, flakes[count - 1].z};
}
