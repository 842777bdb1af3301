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
// turn leaves the value unchanged (from about 2^29 in magnitude for step 30
// and 2^31 for step 80). Such a coordinate is put back in constant time
// instead: near the lower face, or on it when even that is out of reach.
#pragma once

// Out of line: only flakes outside the box get here.
float WrapOutside(float v, float lo, float hi, float step);

inline float WrapAxis(float v, float lo, float hi, float step) {
    if (v >= lo && v <= hi) return v;  // nearly every flake, nearly every frame
    return WrapOutside(v, lo, hi, step);
}
