// The wrap that brings a flake back into the box, against the plain loops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>

#include "snow/wrap.h"

namespace {

// The rule as written: whole steps up, then whole steps down, one turn at a
// time. Empty when it would not end (a turn that leaves the value unchanged).
std::optional<float> LoopWrap(float v, float lo, float hi, float step) {
    while (!(v >= lo)) {
        const float next = v + step;
        if (next == v) return std::nullopt;
        v = next;
    }
    while (v > hi) {
        const float next = v - step;
        if (next == v) return std::nullopt;
        v = next;
    }
    return v;
}

uint32_t Bits(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof b);
    return b;
}

// Bit-for-bit agreement, the sign of a zero included.
void ExpectLoopResult(float v, float lo, float hi, float step) {
    const std::optional<float> want = LoopWrap(v, lo, hi, step);
    ASSERT_TRUE(want.has_value()) << "the loops do not end for " << v;
    const float got = WrapAxis(v, lo, hi, step, 0, kScatterX);
    ASSERT_EQ(Bits(got), Bits(*want)) << std::hexfloat << "v " << v << " box " << lo << ".." << hi << " step "
                                      << step << ": got " << got << ", loops give " << *want;
}

// The far cases cost the plain loops up to 2^24 turns each; under qemu that
// is about a second a case, so the ARM lanes take fewer of them.
#if defined(__arm__)
constexpr int kRandomCases = 20000;
constexpr int kFarCases = 3;
#else
constexpr int kRandomCases = 400000;
constexpr int kFarCases = 40;
#endif

TEST(Wrap, MovesByWholeExtentsToTheOppositeFace) {
    struct Case {
        float in, out;
    };
    for (const Case c : {Case{140.5f, 60.5f}, Case{-100.0f, 60.0f}, Case{60.0f, 60.0f}, Case{140.0f, 140.0f},
                         Case{59.75f, 139.75f}, Case{100.0f, 100.0f}}) {
        EXPECT_EQ(WrapAxis(c.in, 60.0f, 140.0f, 80.0f, 0, kScatterX), c.out) << c.in;
    }
}

// A camera cut: the z value from the jump of (+5000, -3000, +700) that a
// one-step shortcut in double got wrong in its last bits.
TEST(Wrap, ACameraCutGivesTheLoopsResult) {
    ExpectLoopResult(12.345678f, 5000.0f - 40.0f, 5000.0f + 40.0f, 80.0f);
    ExpectLoopResult(-7.654321f, -3000.0f - 40.0f, -3000.0f + 40.0f, 80.0f);
    ExpectLoopResult(3.2f, 700.0f - 15.0f, 700.0f + 15.0f, 30.0f);
    ExpectLoopResult(0.6789f + 40.0f, 10000.0f - 40.0f, 10000.0f + 40.0f, 80.0f);
}

// The wrap steps of boxes scaled by the look's fieldScale, 2 (40 s) and
// 2 (15 s), beside the default 80 and 30: steps whose significands have
// many bits set, as 0.35 and 0.73 give them, and small ones.
float StepOf(float half, float scale) { return 2.0f * (half * scale); }
const float kSteps[] = {80.0f, 30.0f, StepOf(40.0f, 0.35f), StepOf(15.0f, 0.35f), StepOf(40.0f, 0.2f),
                        StepOf(15.0f, 0.2f), StepOf(40.0f, 0.73f), StepOf(15.0f, 0.73f)};
constexpr int kStepCount = sizeof kSteps / sizeof kSteps[0];

TEST(Wrap, RandomJumpsGiveTheLoopsResult) {
    std::mt19937 random(20261221);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> sign(0, 1);
    // Magnitudes spread over binades: 10^[0, 6] for the box, up to 10^5 of
    // distance, so that every kind of binade crossing comes up.
    auto spread = [&](float decades) {
        const float m = std::pow(10.0f, decades * unit(random));
        return sign(random) ? m : -m;
    };
    for (int k = 0; k < kRandomCases; ++k) {
        const float step = kSteps[k % kStepCount];
        const float half = step / 2.0f;
        const float c = spread(6.0f);
        const float v = c + spread(5.0f);
        ExpectLoopResult(v, c - half, c + half, step);
        if (HasFatalFailure()) return;
    }
}

TEST(Wrap, BinadeEdgesTiesAndFacesGiveTheLoopsResult) {
    // Values one grid step either side of powers of two, where a turn crosses
    // into a coarser or finer binade; boxes at the powers of two where the
    // step is a rounding tie (80 at 2^28 is 2.5 grid steps, 30 at 2^25 is 7.5).
    for (int e = 6; e <= 28; ++e) {
        for (const float step : kSteps) {
            const float p = std::ldexp(1.0f, e);
            for (const float v : {p, std::nextafter(p, 0.0f), std::nextafter(p, 2 * p), -p,
                                  -std::nextafter(p, 0.0f), p + 0.5f * step, p - 0.25f * step}) {
                for (const float centre : {0.0f, 2.0f * p + 3.0f * step, -2.0f * p, 0.5f * p}) {
                    const float lo = centre - step / 2.0f, hi = centre + step / 2.0f;
                    if (std::fabs(centre - v) / step > 3.0e5f) continue;  // too slow for the loops
                    ExpectLoopResult(v, lo, hi, step);
                    // Exactly on a face and just outside it.
                    ExpectLoopResult(lo, lo, hi, step);
                    ExpectLoopResult(hi, lo, hi, step);
                    ExpectLoopResult(std::nextafter(lo, -INFINITY), lo, hi, step);
                    ExpectLoopResult(std::nextafter(hi, INFINITY), lo, hi, step);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// Magnitudes up to where a turn stops changing the value: about 2^29 for
// step 30 and 2^31 for step 80.
TEST(Wrap, FarMagnitudesGiveTheLoopsResult) {
    std::mt19937 random(31);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int k = 0; k < kFarCases; ++k) {
        const bool z = (k & 1) != 0;
        const float step = z ? 30.0f : 80.0f;
        const float top = z ? 0x1p28f : 0x1p30f;
        const float c = (k & 2) ? top * (0.5f + 0.5f * unit(random)) : -top * (0.5f + 0.5f * unit(random));
        const float v = c * 0.01f * unit(random);
        ExpectLoopResult(v, c - step / 2.0f, c + step / 2.0f, step);
        ExpectLoopResult(c, 0.0f - step / 2.0f, 0.0f + step / 2.0f, step);
        if (HasFatalFailure()) return;
    }
}

TEST(Wrap, AZeroResultIsPositiveAsTheLoopsGiveIt) {
    // 240 - 3 x 80 is +0 in the loops; a mirrored walk would give -0.
    ExpectLoopResult(240.0f, -40.0f, 0.0f, 80.0f);
    ExpectLoopResult(-240.0f, 0.0f, 40.0f, 80.0f);
    ExpectLoopResult(-0.0f, -40.0f, 40.0f, 80.0f);
    ExpectLoopResult(0x1p20f, -80.0f, 0.0f, 80.0f);
}

// Where the loops would never end, the flake is placed in the box at a place
// of its index's own: lo + step * hash, one multiplier per axis.
TEST(Wrap, AlwaysEndsInsideTheBoxAtTheFlakesOwnPlace) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const uint32_t k : {0u, 7u, 1999u}) {
        const float placed = 60.0f + 80.0f * HashToUnit(k * kScatterX);
        for (const float v : {nan, inf, -inf}) EXPECT_EQ(WrapAxis(v, 60.0f, 140.0f, 80.0f, k, kScatterX), placed) << k;
        EXPECT_TRUE(placed >= 60.0f && placed < 140.0f);
    }
    EXPECT_NE(WrapAxis(nan, 60.0f, 140.0f, 80.0f, 7, kScatterX), WrapAxis(nan, 60.0f, 140.0f, 80.0f, 7, kScatterY))
        << "each axis its own multiplier";
    // A box so far out that a step no longer changes a coordinate, and a
    // coordinate that far out beside an ordinary box.
    for (const float far : {1.0e30f, 0x1p33f}) {
        const float lo = far - 40.0f, hi = far + 40.0f;
        const float out = WrapAxis(0.0f, lo, hi, 80.0f, 3, kScatterX);
        EXPECT_TRUE(out >= lo && out <= hi) << far;
        const float back = WrapAxis(far, 60.0f, 140.0f, 80.0f, 3, kScatterX);
        EXPECT_EQ(back, 60.0f + 80.0f * HashToUnit(3 * kScatterX)) << far;
    }
    EXPECT_TRUE(std::isnan(WrapAxis(5.0f, nan, nan, 80.0f, 0, kScatterX)));
}

// Far from the origin lo + step * hash rounds, and can reach hi: every
// place is still in [lo, hi), for centres from 2^18 to 2^20 on either side
// and the steps of every field scale.
TEST(Wrap, APlaceFarOutIsStillBelowTheUpperFace) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    int atTheFace = 0;
    for (const float centre : {0x1p18f, 0x1.8p18f, 0x1p19f, 0x1.fffffep19f, 0x1.ffff0p19f}) {
        for (const float sign : {1.0f, -1.0f}) {
            for (const float half : {40.0f, 15.0f, 8.0f, 3.0f, 5.25f, 14.0f}) {
                const float lo = sign * centre - half, hi = sign * centre + half, step = 2.0f * half;
                for (uint32_t k = 0; k < 20000; ++k) {
                    const float v = WrapAxis(nan, lo, hi, step, k, kScatterX);
                    ASSERT_TRUE(v >= lo && v < hi) << centre * sign << " half " << half << " flake " << k << ": " << v;
                    atTheFace += lo + step * HashToUnit(k * kScatterX) >= hi ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT(atTheFace, 0) << "some sums do round to the face: the case is met";
}

}  // namespace
