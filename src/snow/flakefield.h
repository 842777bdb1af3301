// The flake field: a box around the camera, 80 x 80 x 30 world units and
// centred on it by default, in which every flake falls 0.03 units per unit
// of time step (the look's fall spread varies it), drifts sideways by a
// bounded random walk, and re-enters through the opposite face when it
// leaves. The look's field knobs scale the box and move it ahead of the
// camera and up (vardsnow/look.h). Single precision, every result stored
// at once, in the written order: flake positions are compared bit for bit
// with other builds.
//
//   kBoxHalfXY  40 world units    kBoxHalfZ  15 world units (times fieldScale)
//   wrap step   2 hx, 2 hz: a full extent (80 and 30 by default)
//   kFall       0.03 world units per unit of time step (also the drift bound)
//   drift       new increments every 64 processed flakes, two lrand48 draws
//   the look    wind and fall spread (vardsnow/look.h), when set
//   kFarFace    a frame whose box has a face this far out, or not finite,
//               moves no flake (addsnow.cpp)
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "vardsnow/platform/game.h"
#include "vardsnow/snow.h"
#include "snow/flakehash.h"
#include "snow/wrap.h"

inline constexpr float kBoxHalfXY = 40.0f;
inline constexpr float kBoxHalfZ = 15.0f;
// 2^20: below it the floats lie at most 1/16 unit apart, and the wrap's
// loops keep the field as it is; at or past it, a frame moves no flake.
inline constexpr float kFarFace = 1048576.0f;
inline constexpr float kFall = 0.03f;
inline constexpr float kLrand48ToUnit = 0x1p-31f;  // scales an lrand48 result, [0, 2^31), to [0, 1)

// Persists across frames and is never reset.
struct FlakeDrift {
    uint32_t processed = 0;  // flakes processed since load; unsigned so it wraps
    float ran1 = -0.08f;     // increment along x
    float ran2 = 0.08f;      // increment along y
};

inline RwV3d CameraPosition(const CCameraHead& camera) {
    return camera.matrix != nullptr ? camera.matrix->m.pos : camera.pos;
}

// The box of one frame and its wrap steps.
struct FieldBox {
    float face[6];         // world units: low x, y, z, then high x, y, z, as published in SnowBox
    float halfXY, halfZ;   // hx and hz, world units
    float stepXY, stepZ;   // one wrap step, a full extent: 2 hx and 2 hz
};

// The box around centre c with the look's field knobs, each skipped while it
// is 0; `view` is the camera matrix's viewing direction, or null for a
// camera without a matrix (then the box is not moved ahead).
inline FieldBox ComputeFieldBox(RwV3d c, const RwV3d* view, float scale, float ahead, float lift) {
    FieldBox b{};
    b.halfXY = kBoxHalfXY;
    b.halfZ = kBoxHalfZ;
    if (scale != 0.0f) {
        b.halfXY = kBoxHalfXY * scale;
        b.halfZ = kBoxHalfZ * scale;
    }
    if (ahead != 0.0f && view != nullptr) {
        const float d = ahead * b.halfXY;
        c.x = c.x + d * view->x;
        c.y = c.y + d * view->y;
    }
    if (lift != 0.0f) c.z = c.z + lift * b.halfZ;
    b.face[0] = c.x - b.halfXY;
    b.face[1] = c.y - b.halfXY;
    b.face[2] = c.z - b.halfZ;
    b.face[3] = c.x + b.halfXY;
    b.face[4] = c.y + b.halfXY;
    b.face[5] = c.z + b.halfZ;
    b.stepXY = 2.0f * b.halfXY;
    b.stepZ = 2.0f * b.halfZ;
    return b;
}

// Whether every face is finite and less than kFarFace from the origin.
inline bool FieldBoxIsNear(const FieldBox& b) {
    for (const float face : b.face) {
        if (!(std::fabs(face) < kFarFace)) return false;
    }
    return true;
}

inline float RandomIn(float lo, float hi) {
    return lo + ((hi - lo) * kLrand48ToUnit) * static_cast<float>(lrand48());
}

// Places `count` flakes at random in the box: three draws each, x, y, z.
inline void SeedFlakes(SnowFlake* flakes, uint32_t count, const float box[6]) {
    for (uint32_t k = 0; k < count; ++k) {
        SnowFlake& f = flakes[k];
        f.x = RandomIn(box[0], box[3]);
        f.y = RandomIn(box[1], box[4]);
        f.z = RandomIn(box[2], box[5]);
        f.dx = 0.0f;
        f.dy = 0.0f;
    }
}

// Whether the flakes placed in box `a` must be mapped to fit box `b`: its
// half extents differ. A box that only moves keeps the field as it is.
inline bool FieldBoxResized(const FieldBox& a, const FieldBox& b) {
    return a.halfXY != b.halfXY || a.halfZ != b.halfZ;
}

// Moves `count` flakes from box `from` onto box `to`, per axis, x' = lo' +
// (x - lo) * (ext' / ext), ext being the full extent, then wraps each into
// `to` (a flake outside `from`, or the rounding at a face, would be left
// out). A field spread over the old box is then spread over the new one, a
// box resized a little each frame moves its flakes a little each frame, and
// no lrand48 draw is taken. dx and dy stay as they are.
inline void MapOntoBox(SnowFlake* flakes, uint32_t count, const FieldBox& from, const FieldBox& to) {
    const float rXY = to.stepXY / from.stepXY;
    const float rZ = to.stepZ / from.stepZ;
    for (uint32_t k = 0; k < count; ++k) {
        SnowFlake& f = flakes[k];
        const float x = to.face[0] + (f.x - from.face[0]) * rXY;
        const float y = to.face[1] + (f.y - from.face[1]) * rXY;
        const float z = to.face[2] + (f.z - from.face[2]) * rZ;
        f.x = WrapAxis(x, to.face[0], to.face[3], to.stepXY, k, kScatterX);
        f.y = WrapAxis(y, to.face[1], to.face[4], to.stepXY, k, kScatterY);
        f.z = WrapAxis(z, to.face[2], to.face[5], to.stepZ, k, kScatterZ);
    }
}

// The look's motion for a frame (vardsnow/look.h), each part skipped while
// its knob is 0, so that x + 0 never turns -0 into +0.
struct FlakeMotion {
    float windX = 0.0f, windY = 0.0f;  // windX * g, windY * g: world units per unit of time step
    bool windXOn = false, windYOn = false;  // the knob is not 0
    float fallSpread = 0.0f;           // 0: every flake falls 0.03 per unit of time step
    const float* fallFactors = nullptr;  // 1 + fallSpread * (2 hash(k) - 1) for each k, when kept
};

// 1 + fallSpread * u_k, u_k = 2 hash(k) - 1.
inline float FallFactor(uint32_t k, float fallSpread) {
    const float u = 2.0f * IndexHash(k, kFallHash) - 1.0f;
    return 1.0f + fallSpread * u;
}

// One flake's motion for one frame, `ts` being the time step and `k` the
// flake's index. `Wrap` is WrapAxis wherever the plug-in moves a flake; the
// parameter stays for the benchmark (bench/snow_bench.cpp), which times this
// same motion with a plain loop of wrap steps in its place to show what
// WrapAxis saves after a jump of the camera. kLook: kNoLook, or the look's
// motion `m` with each step skipped while its knob is 0 (kLookMotion), or
// with all three steps on and the fall factors kept (kLookAllMotion, which
// tests none of it per flake).
enum LookMotionKind : int { kNoLook = 0, kLookMotion = 1, kLookAllMotion = 2 };
using WrapFn = float (*)(float v, float lo, float hi, float step, uint32_t index, uint32_t multiplier);
template <WrapFn Wrap = WrapAxis, LookMotionKind kLook = kNoLook>
__attribute__((always_inline)) inline void MoveFlake(SnowFlake& f, float ts, FlakeDrift& drift, const FieldBox& field,
                                                     uint32_t k, const FlakeMotion& m = FlakeMotion{}) {
    const float* const box = field.face;
    drift.processed = drift.processed + 1;
    const float lo = ts * -kFall;
    const float hi = ts * kFall;
    if ((drift.processed & 63u) == 0) {
        const float s = 0x1.EB851Ep-36f;  // 0.06 * 2^-31, bits 0x2DF5C28F
        drift.ran1 = (ts * s) * static_cast<float>(lrand48()) + lo;
        drift.ran2 = (ts * s) * static_cast<float>(lrand48()) + lo;
    }
    // The flake in locals, written back once: the same bits as storing
    // each result at once, without a load and a store per step.
    float x = f.x, y = f.y, z = f.z, dx = f.dx, dy = f.dy;
    if (kLook == kLookAllMotion) {
        z = z - hi * m.fallFactors[k];
    } else if (kLook == kLookMotion && m.fallSpread != 0.0f) {
        const float fall = m.fallFactors != nullptr ? m.fallFactors[k] : FallFactor(k, m.fallSpread);
        z = z - hi * fall;
    } else {
        z = z - hi;
    }
    dx = dx + drift.ran1;
    dy = dy + drift.ran2;
    if (dx > hi) dx = hi;
    else if (!(dx >= lo)) dx = lo;
    if (dy > hi) dy = hi;
    else if (!(dy >= lo)) dy = lo;
    x = x + dx;
    y = y + dy;
    if (kLook == kLookAllMotion) {
        x = x + ts * m.windX;
        y = y + ts * m.windY;
    } else if (kLook == kLookMotion) {
        if (m.windXOn) x = x + ts * m.windX;
        if (m.windYOn) y = y + ts * m.windY;
    }
    f.z = Wrap(z, box[2], box[5], field.stepZ, k, kScatterZ);
    f.x = Wrap(x, box[0], box[3], field.stepXY, k, kScatterX);
    f.y = Wrap(y, box[1], box[4], field.stepXY, k, kScatterY);
    f.dx = dx;
    f.dy = dy;
}
