// The wrap that brings a flake back into the box.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "snow/flakefield.h"

namespace {

// The plain rule: whole steps up, then whole steps down.
float LoopWrap(float v, float lo, float hi, float step) {
    while (!(v >= lo)) v = v + step;
    while (v > hi) v = v - step;
    return v;
}

TEST(Wrap, MovesByWholeExtentsToTheOppositeFace) {
    struct Case {
        float in, out;
    };
    for (const Case c : {Case{140.5f, 60.5f}, Case{-100.0f, 60.0f}, Case{60.0f, 60.0f}, Case{140.0f, 140.0f},
                         Case{59.75f, 139.75f}, Case{100.0f, 100.0f}}) {
        EXPECT_EQ(WrapAxis(c.in, 60.0f, 140.0f, 80.0f), c.out) << c.in;
    }
}

TEST(Wrap, OrdinaryMovesGiveExactlyWhatTheLoopsGive) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> centre(-3000.0f, 3000.0f);
    std::uniform_real_distribution<float> offset(-3.9f * 80.0f - 40.0f, 3.9f * 80.0f + 40.0f);
    for (int k = 0; k < 100000; ++k) {
        const float c = centre(random);
        const float lo = c - 40.0f, hi = c + 40.0f;
        const float v = c + offset(random);
        ASSERT_EQ(WrapAxis(v, lo, hi, 80.0f), LoopWrap(v, lo, hi, 80.0f)) << v << " in " << lo << ".." << hi;
    }
}

TEST(Wrap, AFarJumpLandsInTheBoxInConstantTime) {
    for (const float v : {10000.0f, -10000.0f, 3.0e7f, -1.0e30f, 1.0e38f}) {
        const float out = WrapAxis(v, 60.0f, 140.0f, 80.0f);
        EXPECT_TRUE(out >= 60.0f && out <= 140.0f) << v << " gave " << out;
    }
    // Far, yet near enough to compare: the same place, within rounding.
    EXPECT_NEAR(WrapAxis(10000.25f, 60.0f, 140.0f, 80.0f), LoopWrap(10000.25f, 60.0f, 140.0f, 80.0f), 1e-3);
}

TEST(Wrap, AlwaysEnds) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(WrapAxis(nan, 60.0f, 140.0f, 80.0f), 60.0f);
    EXPECT_EQ(WrapAxis(inf, 60.0f, 140.0f, 80.0f), 60.0f);
    EXPECT_EQ(WrapAxis(-inf, 60.0f, 140.0f, 80.0f), 60.0f);
    // A box so far out that a step no longer changes a coordinate.
    const float lo = 1.0e30f - 40.0f, hi = 1.0e30f + 40.0f;
    const float out = WrapAxis(0.0f, lo, hi, 80.0f);
    EXPECT_TRUE(out >= lo && out <= hi);
    EXPECT_TRUE(std::isnan(WrapAxis(5.0f, nan, nan, 80.0f)));
}

}  // namespace
