// The wrap: a flake that left the box comes back by whole box extents.
//
//   WrapAxis(v, lo, hi, step)   = the result of
//       while (!(v >= lo)) v = v + step;
//       while (v > hi)     v = v - step;
//   in single precision, bit for bit, wherever those loops end.
//
// A camera cut leaves flakes thousands of extents away, and the loops would
// take a turn per extent. Inside one binade of the float, adding the step
// changes the value by a fixed amount (from the second turn on, where the
// step falls on a rounding tie), so WrapAxis moves many turns at once and
// does the few turns that cross into another binade one by one, exactly as
// the loops do. Cost: a few turns per binade crossed, so logarithmic in the
// distance.
//
// The loops never end on a value or a face that is not finite, nor where a
// turn leaves the value unchanged: where the step is at most half the
// floats' spacing, from about 2^24 times the step in magnitude (2^29 for
// step 30, 2^31 for step 80). A frame never gets here with such a box (the
// frame code moves no flake while a face is 2^20 or more out), but a flake's
// own coordinate can be that far or not finite, after a time step that was
// not. Such a coordinate is placed inside the box instead, at lo + step *
// hash, hash = (float)(scatter >> 8) * 2^-24 in [0, 1) from the flake's
// index times a multiplier of the axis: flakes come back spread over the
// box, not heaped on one face. Where that sum rounds to hi or past it (far
// from the origin: from about 2^18 for a store of 2000 flakes, nearer for a
// larger one, whose hashes come closer to 1), the largest float below hi:
// the place is in [lo, hi) for every box the frame code moves flakes in.
#pragma once

#include <cstdint>

#include "snow/flakehash.h"  // HashToUnit and the axes' multipliers, kScatterX, Y and Z

// Out of line: only flakes outside the box get here. The index is
// multiplied in here too, so that the loops carry no product per axis.
float WrapOutside(float v, float lo, float hi, float step, uint32_t index, uint32_t multiplier);

inline float WrapAxis(float v, float lo, float hi, float step, uint32_t index, uint32_t multiplier) {
    if (v >= lo && v <= hi) return v;  // nearly every flake, nearly every frame
    return WrapOutside(v, lo, hi, step, index, multiplier);
}
