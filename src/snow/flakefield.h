// The flake field: a box of 80 x 80 x 30 world units around the camera, in
// which every flake falls 0.03 units per unit of time step, drifts sideways
// by a bounded random walk, and re-enters through the opposite face when it
// leaves. Single precision, every result stored at once, in the written
// order: flake positions are compared bit for bit with other builds.
//
//   kBoxHalfXY  40 world units    kBoxHalfZ  15 world units (box 80 x 80 x 30)
//   kBoxStepXY  80 world units    kBoxStepZ  30 world units (one wrap step: a full extent)
//   kFall       0.03 world units per unit of time step (also the drift bound)
//   drift       new increments every 64 processed flakes, two lrand48 draws
//   the look    wind and fall spread (vardsnow/look.h), when set
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "vardsnow/platform/game.h"
#include "vardsnow/snow.h"
#include "snow/look.h"
#include "snow/wrap.h"

inline constexpr float kBoxHalfXY = 40.0f;
inline constexpr float kBoxHalfZ = 15.0f;
inline constexpr float kBoxStepXY = 80.0f;  // full extents: one wrap step
inline constexpr float kBoxStepZ = 30.0f;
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

inline void ComputeSnowBox(const RwV3d& c, float box[6]) {
    box[0] = c.x - kBoxHalfXY;
    box[1] = c.y - kBoxHalfXY;
    box[2] = c.z - kBoxHalfZ;
    box[3] = c.x + kBoxHalfXY;
    box[4] = c.y + kBoxHalfXY;
    box[5] = c.z + kBoxHalfZ;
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
// flake's index. `Wrap` is WrapAxis; the benchmark puts the plain loops
// beside it. kLook: kNoLook, or the look's motion `m` with each step
// skipped while its knob is 0 (kLookMotion), or with all three steps on and
// the fall factors kept (kLookAllMotion, which tests none of it per flake).
enum LookMotionKind : int { kNoLook = 0, kLookMotion = 1, kLookAllMotion = 2 };
using WrapFn = float (*)(float v, float lo, float hi, float step, uint32_t index, uint32_t multiplier);
template <WrapFn Wrap = WrapAxis, int kLook = kNoLook>
__attribute__((always_inline)) inline void MoveFlake(SnowFlake& f, float ts, FlakeDrift& drift, const float box[6], uint32_t k,
                      const FlakeMotion& m = FlakeMotion{}) {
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
    f.z = Wrap(z, box[2], box[5], kBoxStepZ, k, kScatterZ);
    f.x = Wrap(x, box[0], box[3], kBoxStepXY, k, kScatterX);
    f.y = Wrap(y, box[1], box[4], kBoxStepXY, k, kScatterY);
    f.dx = dx;
    f.dy = dy;
}
