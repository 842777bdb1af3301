/*
 * Wraps any distance with one floor: v 250, lo -40, step 80 gives 3 steps, hence 10.
 */
#include "snow/flakefield.h"

float WrapFar(float v, float lo, float step) {
    if (!std::isfinite(v) || !std::isfinite(lo)) return lo;
    const double steps = std::floor((static_cast<double>(v) - static_cast<double>(lo)) / static_cast<double>(step));
    return static_cast<float>(static_cast<double>(v) - steps * static_cast<double>(step));
}
