// The band of an axis where the edge fade's factor is exactly 1, against
// the factor itself on the floats around its bounds.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "snow/flakefade.h"

namespace {

bool FarFromBothFaces(float v, float lo, float hi, float width) { return v - lo >= width && hi - v >= width; }

// v is in the band, as the every-knob drawing tests it (x >= from, x <= to).
bool Holds(const InnerBand& band, float v) { return v >= band.from && v <= band.to; }

// Walks `steps` floats either side of `at`: the band holds exactly where
// both faces are at least the width away, and there the factor is 1.
void ExpectBandExactAround(const InnerBand& band, float at, float lo, float hi, float width, int steps = 300) {
    float v = at;
    for (int k = 0; k < steps; ++k) v = std::nextafter(v, -INFINITY);
    for (int k = 0; k < 2 * steps; ++k, v = std::nextafter(v, INFINITY)) {
        ASSERT_EQ(Holds(band, v), FarFromBothFaces(v, lo, hi, width)) << v << " in [" << lo << ", " << hi << "] width " << width;
        if (Holds(band, v)) {
            ASSERT_EQ(EdgeFactor(v, lo, hi, width), 1.0f) << v;
        }
    }
}

TEST(InnerBand, HoldsExactlyWhereTheEdgeFactorIsOne) {
    const struct {
        float lo, hi, width;
    } cases[] = {
        {-37.5f, 42.5f, 12.0f},                   // edgeFade 0.3 of 40
        {-13.25f, 16.75f, 4.5f},                  // 0.3 of 15
        {999960.0f, 1000040.0f, 12.0f},           // far from the origin: a coarse grid
        {-5000040.0f, -4999960.0f, 0.1f * 40.0f},
        {2.0f, 32.0f, 15.0f},                     // edgeFade 1: the band is the middle or nothing
        {0.1f, 80.1f, 1e-6f * 40.0f},             // a width below the grid of the faces
        {-40.0f, 40.0f, 0.3f * 40.0f},
    };
    for (const auto& c : cases) {
        const InnerBand band = InnerBandOf(c.lo, c.hi, c.width);
        ASSERT_FALSE(std::isnan(band.from)) << c.lo << " " << c.width;
        ASSERT_FALSE(std::isnan(band.to)) << c.hi << " " << c.width;
        ExpectBandExactAround(band, band.from, c.lo, c.hi, c.width);
        ExpectBandExactAround(band, band.to, c.lo, c.hi, c.width);
        ExpectBandExactAround(band, c.lo + c.width, c.lo, c.hi, c.width);
        ExpectBandExactAround(band, c.hi - c.width, c.lo, c.hi, c.width);
    }
}

// Boxes anywhere within a million units, any edge fade.
TEST(InnerBand, HoldsExactlyWhereTheEdgeFactorIsOneForAnyBox) {
    std::mt19937 random(20261221);
    std::uniform_real_distribution<float> centre(-1e6f, 1e6f), fade(1e-6f, 1.0f);
    for (int n = 0; n < 500; ++n) {
        const float c = centre(random), lo = c - 40.0f, hi = c + 40.0f, width = fade(random) * 40.0f;
        const InnerBand band = InnerBandOf(lo, hi, width);
        ASSERT_FALSE(std::isnan(band.from) || std::isnan(band.to)) << lo << " " << width;
        ExpectBandExactAround(band, band.from, lo, hi, width, 8);
        ExpectBandExactAround(band, band.to, lo, hi, width, 8);
        ExpectBandExactAround(band, lo + width, lo, hi, width, 8);
        ExpectBandExactAround(band, hi - width, lo, hi, width, 8);
    }
}

TEST(InnerBand, StepsOneFloatAsNextafterDoes) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = INFINITY;
    const float max = std::numeric_limits<float>::max(), tiny = std::numeric_limits<float>::denorm_min();
    for (const float v : {0.0f, -0.0f, tiny, -tiny, 1.0f, -1.0f, 0x1p-126f, -0x1p-126f, max, -max, inf, -inf, nan, 40.0f}) {
        for (const bool up : {true, false}) {
            const float want = std::nextafter(v, up ? inf : -inf), got = NextFloat(v, up);
            EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want)) << v << (up ? " up" : " down");
        }
    }
}

// Faces that are not finite: a NaN face leaves no band, and an infinite one
// a band that still holds only where the factor is 1.
TEST(InnerBand, WithFacesThatAreNotFiniteHoldsOnlyWhereTheFactorIsOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = INFINITY;
    const float faces[][2] = {{nan, 40.0f}, {-40.0f, nan}, {-inf, 40.0f}, {-40.0f, inf}, {nan, nan}, {-inf, inf}};
    for (const auto& f : faces) {
        const InnerBand band = InnerBandOf(f[0], f[1], 12.0f);
        for (const float v : {0.0f, -0.0f, 1.0f, -39.0f, 39.0f, 1e30f, -1e30f, inf, -inf, nan}) {
            if (std::isnan(f[0]) || std::isnan(f[1])) {
                EXPECT_FALSE(Holds(band, v)) << f[0] << " " << f[1] << " " << v;
            } else if (Holds(band, v)) {
                EXPECT_EQ(EdgeFactor(v, f[0], f[1], 12.0f), 1.0f) << f[0] << " " << f[1] << " " << v;
            }
        }
    }
}

}  // namespace
