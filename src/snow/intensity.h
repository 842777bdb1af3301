// Snow intensity. The drawn count is vardsnow/snow.h's VardSnowDrawnFlakes.
//
// The intensity follows the weather interpolation value i: it rises as 4 i,
// is capped at TargetSnow, and falls as 4 - 4 i in the second half of the
// weather's cycle. With TargetSnow at 0 the fade-out rule adds
// (4 TurnOffTime - i) / 4 each frame instead: it falls while i > 4
// TurnOffTime, grows without bound while i < 4 TurnOffTime, never goes
// below 0, and once at 0 stays there. All of it in single precision, in
// this order, so that another build of the same rule gives the same bits.
#pragma once

#include <cstdint>

// New intensity from the previous one; `weather` is read only when needed.
inline float NextSnowIntensity(float snow, float target, float turnOffTime, const float* weather) {
    if (snow == 0.0f && target == 0.0f) return snow;
    const float i = *weather;
    if (target != 0.0f) {
        float x = 4.0f * i;
        if (x > 2.0f) x = ((-8.0f * i) + 4.0f) + 4.0f * i;
        if (!(x >= 0.0f)) return 0.0f;
        if (x > target) return target;
        return x;
    }
    const float faded = snow + (4.0f * turnOffTime - i) * 0.25f;
    return faded >= 0.0f ? faded : 0.0f;
}
