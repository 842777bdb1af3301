// The look in force (vardsnow/look.h). VardSnowSetLook may run on any
// thread, writers taking turns under a lock of their own; the render thread
// takes the newest whole record each frame with one atomic exchange, and
// never waits. VardSnowGetLook reads the record under a sequence count, and
// answers with the render thread's last copy when writers keep it busy.
#pragma once

#include <cstdint>

#include "vardsnow/look.h"

// The newest record that VardSnowSetLook took, into `copy`, the render
// thread's own: never older than the last one whose VardSnowSetLook
// returned before this call. True when it differs from what `copy` held,
// and then it is also published as the copy VardSnowGetLook falls back on.
//   [render thread]
bool TakeAndPublishLook(VardSnowLook& copy);

// The knobs a frame uses, from one copy of the look.
struct FrameLook {
    VardSnowLook knobs;  // as set; all zero is the default
    float size;          // flakeSize, 0 read as 1
    bool motion;         // wind or fall spread: the look's motion
    bool perVertex;      // size or a fade: each flake's own vertices, so batches
    bool fades;          // edge, near or cover fade: vertex colours scaled
};
FrameLook MakeFrameLook(const VardSnowLook& knobs);

// v within [0, 1]; a NaN stays NaN.
inline float ClampUnit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The longest time step, in units of time step, that advances the gust's
// running time: 20 s of game time in one frame is no frame to gust through.
inline constexpr float kLongestGustStep = 1000.0f;

// g of the gust at running time t (units of time step): 1 + gust * G(t).
float GustFactor(double t, float gust);
