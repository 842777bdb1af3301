#include "snow/wrap.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

uint32_t BitsOf(float x) {
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    return bits;
}

// The 24-bit significand of a normal x, its leading bit included.
uint32_t Significand(float x) { return (BitsOf(x) & 0x7FFFFFu) | 0x800000u; }

// e with 2^e <= |x| < 2^(e+1), for a normal x.
int Binade(float x) { return static_cast<int>((BitsOf(x) >> 23) & 0xFFu) - 127; }

// 2^k, for k within the normal range of a float.
float PowerOfTwo(int k) {
    const uint32_t bits = static_cast<uint32_t>(k + 127) << 23;
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// The spacing of the floats in binade e.
float Grid(int e) { return PowerOfTwo(e - 23); }

// Largest binade whose grid divides the step: inside it and below, a turn's
// sum is exact as long as it stays in one binade (27 for 80, 24 for 30).
int ExactTop(float step) { return Binade(step) + __builtin_ctz(Significand(step)); }

// Turns n >= 0 with n * step <= room, the largest. For the n found, n *
// step is exact: it stays below 2^(ExactTop(step) + 1) (2^28 for step 80,
// 2^30 for step 64), where every multiple of the step is a float; a
// product past room that rounds stays past it.
int32_t TurnsWithin(float room, float step) {
    auto n = static_cast<int32_t>(room / step);
    while (static_cast<float>(n + 1) * step <= room) ++n;
    while (n > 0 && static_cast<float>(n) * step > room) --n;
    return n;
}

// Where every grid up to the target's is fine enough (four grid steps in the
// step's lowest bit), the rounding of each turn that enters a coarser binade
// does not depend on the turn's count: rounding commutes with adding a
// multiple of twice the new grid. So the turns from a positive a in binade e
// up to binade `to` round a's mantissa once per binade crossed, half to
// even, and otherwise add whole steps. This gives a's value on binade `to`'s
// grid, its lowest bits rounded off as the crossings would.
float RoundAsCrossings(float a, int e, int to) {
    uint32_t m = Significand(a);
    for (int level = e; level < to; ++level) m = (m >> 1) + (m & (m >> 1) & 1u);
    return static_cast<float>(m) * Grid(to);
}

// First turn m in [1, n] from a with a + m * step >= lo, where a + n * step
// >= lo and every a + j * step up to n is exact.
float FirstAtOrPast(float a, float lo, float step, int32_t n) {
    auto m = static_cast<int32_t>((lo - a) / step) + 1;
    if (m > n) m = n;
    while (m > 1 && a + static_cast<float>(m - 1) * step >= lo) --m;
    while (a + static_cast<float>(m) * step < lo) ++m;
    return a + static_cast<float>(m) * step;
}

// Above ExactTop a turn rounds, and where the step falls on a rounding tie
// the first turn inside a binade can differ from the rest. Three turns taken
// one by one show the binade's fixed increment; then as many as stay inside
// it at once, in double, exact for every value a turn still changes.
// Returns the value after the jump, or after the three turns.
float JumpCoarse(float v, float lo, float step, bool& done) {
    const float a = v + step;
    const float b = a + step;
    const float c = b + step;
    done = a >= lo || b >= lo || c >= lo;
    if (done) return a >= lo ? a : (b >= lo ? b : c);
    const int e = Binade(a);
    const double d = static_cast<double>(b) - static_cast<double>(a);
    if (a == v || b == a || Binade(b) != e || Binade(c) != e || (a < 0.0f) != (c < 0.0f) ||
        static_cast<double>(c) - static_cast<double>(b) != d) {
        return c;
    }
    const double A = static_cast<double>(a), S = static_cast<double>(step), L = static_cast<double>(lo);
    // The exact sums A + j d + S must stay at or inside this bound: the
    // binade's far end for positive values, its near end for negative ones.
    const double edge = a > 0.0f ? std::ldexp(1.0, e + 1) : -std::ldexp(1.0, e);
    double K = std::floor((edge - A - S) / d) + 1.0;
    while (K > 0.0 && A + (K - 1.0) * d + S > edge) K -= 1.0;
    while (A + K * d + S <= edge) K += 1.0;
    if (K <= 2.0) return c;
    if (A + K * d < L) return static_cast<float>(A + K * d);
    double J = std::ceil((L - A) / d);
    while (J > 3.0 && A + (J - 1.0) * d >= L) J -= 1.0;
    while (A + J * d < L) J += 1.0;
    done = true;
    return static_cast<float>(A + J * d);
}

// Repeats v = v + step (step > 0) while !(v >= lo), with the loop's result.
// `stuck` is set, and the walk given up, when a turn leaves v unchanged.
float StepUp(float v, float lo, float step, bool& stuck) {
    const int exactTop = ExactTop(step);
    // A turn from at least 2^(oneCrossing) enters at most one new binade.
    const int oneCrossing = Binade(step) + 1;
    while (!(v >= lo)) {
        // One turn as the loop takes it: this is where a turn that enters a
        // coarser binade rounds.
        const float a = v + step;
        if (a == v) {
            stuck = true;
            return v;
        }
        if (a >= lo) return a;
        const int e = Binade(a);
        if (e > exactTop) {
            bool done = false;
            v = JumpCoarse(a, lo, step, done);
            if (done) return v;
            continue;
        }
        if (a < 0.0f) {
            // Towards zero the grids only get finer: every turn is exact up
            // to the last value at or below zero.
            const int32_t n = TurnsWithin(-a, step);
            const float last = a + static_cast<float>(n) * step;
            if (last >= lo) return FirstAtOrPast(a, lo, step, n);
            v = last;
        } else if (const int to = Binade(lo) - 1; e >= oneCrossing && e < to && to <= exactTop - 2) {
            // Many binades below lo's: straight to the last turn below lo's
            // binade, the crossings' roundings done at once.
            const float w = RoundAsCrossings(a, e, to);
            const float room = PowerOfTwo(to + 1) - w;
            // Strictly below lo's binade: one grid step less of room.
            const int32_t n = TurnsWithin(room - Grid(to), step);
            v = w + static_cast<float>(n) * step;
        } else {
            // Exact up to this binade's far end; the turn past it rounds.
            const float edge = PowerOfTwo(e + 1);
            const float room = edge - a;  // exact: both on this binade's grid
            const int32_t n = TurnsWithin(room, step);
            const float last = a + static_cast<float>(n) * step;
            if (last >= lo) return FirstAtOrPast(a, lo, step, n);
            v = last;
        }
    }
    return v;
}

// Repeats v = v - step while v > hi: the mirror of StepUp. Rounding is
// symmetric, the sign of a zero is not: x - x is +0 where -(x + -x) is -0.
float StepDown(float v, float hi, float step, bool& stuck) {
    const float r = -StepUp(-v, -hi, step, stuck);
    return r == 0.0f && v != 0.0f ? 0.0f : r;
}

// The largest float below a finite x.
float Below(float x) {
    if (x == 0.0f) return -0x1p-149f;
    uint32_t bits = BitsOf(x);
    bits = x > 0.0f ? bits - 1u : bits + 1u;
    memcpy(&x, &bits, sizeof x);
    return x;
}

// Where the loops never end: inside the box, at a place of the flake's own,
// in [lo, hi). Far from the origin lo + step * hash can round up to hi or
// past it; it then takes the largest float below hi (or lo itself, for a box
// too far out to have a float between its faces).
float Scatter(float lo, float hi, float step, uint32_t scatter) {
    const float v = lo + step * HashToUnit(scatter);
    if (!(v >= hi) || !std::isfinite(hi)) return v;
    const float below = Below(hi);
    return below >= lo ? below : lo;
}

}  // namespace

float WrapOutside(float v, float lo, float hi, float step, uint32_t index, uint32_t multiplier) {
    const uint32_t scatter = index * multiplier;
    if (!std::isfinite(v) || !std::isfinite(lo) || !std::isfinite(hi)) return Scatter(lo, hi, step, scatter);
    bool stuck = false;
    float w = StepUp(v, lo, step, stuck);
    if (!stuck) w = StepDown(w, hi, step, stuck);
    return stuck ? Scatter(lo, hi, step, scatter) : w;
}
