// The look's fades for one flake, as the batched drawing applies them.
//
//   b = (e * n) * c            in [0, 1]; a flake whose b is not > 0 is not sent
//   e = (e_x * e_y) * e_z      edge fade: e_axis = clamp(d / (edgeFade * H), 0, 1),
//                              d the distance to the nearer face, H the half extent
//   n = clamp(ahead / nearFade, 0, 1)   near fade, ahead along the viewing direction
//   c                          cover fade, once a frame (addsnow.cpp)
//   vertex red, green, blue = (uint8)(channel * b + 0.5f); alpha as it is
//
// A fade whose knob is 0 gives exactly 1, and a product with 1 is exact, so
// a factor of 1 may be left out of the product without changing a bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// The clamp to [0, 1] of d / width (width > 0), as ClampUnit gives it, with
// the division only where it can change the result: at or past the width
// the quotient is at least 1, below 0 it is negative.
inline float FadeFactor(float d, float width) {
    if (d >= width) return 1.0f;
    if (d < 0.0f) return 0.0f;
    return d / width;  // [0, 1]; -0 and NaN as the division gives them
}

// One axis of the edge fade: the distance to the nearer face, over the
// fade's width.
inline float EdgeFactor(float v, float lo, float hi, float width) {
    const float below = v - lo, above = hi - v;
    return FadeFactor(below < above ? below : above, width);
}

struct Fades {
    float edgeX = 0.0f, edgeY = 0.0f, edgeZ = 0.0f;  // world units: edgeFade times the half extents; 0: no edge fade
    float nearFade = 0.0f;                          // world units; 0: no near fade
    float cover = 1.0f;                             // the cover fade's brightness this frame
};

inline float Brightness(const Fades& f, const float box[6], float x, float y, float z, float ahead) {
    float e = 1.0f;
    if (f.edgeX != 0.0f) {
        e = EdgeFactor(x, box[0], box[3], f.edgeX) * EdgeFactor(y, box[1], box[4], f.edgeY);
        e = e * EdgeFactor(z, box[2], box[5], f.edgeZ);
    }
    const float n = f.nearFade != 0.0f ? FadeFactor(ahead, f.nearFade) : 1.0f;
    return (e * n) * f.cover;
}

// The coordinates of one axis whose edge factor is exactly 1: v with
// v - lo >= width and hi - v >= width. v - lo rises with v and hi - v falls,
// so that is one closed interval of floats, found from lo + width and
// hi - width by a few steps of one float each. A bound those steps do not
// reach is NaN: no v holds, and every flake takes the full computation.
struct InnerBand {
    float from = NAN, to = NAN;  // v is in the band when v >= from && v <= to
};

// The float next to v upwards or downwards, as nextafterf gives it, in a
// few integer steps inline: no call, and no import the library does not
// have already (the list it is held to, tests/android/bionic_imports.txt,
// has no nextafterf).
inline float NextFloat(float v, bool upwards) {
    if (v != v || (v == INFINITY && upwards) || (v == -INFINITY && !upwards)) return v;
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    if (v == 0.0f) {
        bits = upwards ? 1u : 0x80000001u;
    } else if ((v > 0.0f) == upwards) {
        ++bits;
    } else {
        --bits;
    }
    memcpy(&v, &bits, sizeof v);
    return v;
}

inline InnerBand InnerBandOf(float lo, float hi, float width) {
    constexpr int kSteps = 4;
    const auto up = [](float v) { return NextFloat(v, true); };
    const auto down = [](float v) { return NextFloat(v, false); };
    const auto farFromLo = [&](float v) { return v - lo >= width; };
    const auto farFromHi = [&](float v) { return hi - v >= width; };
    float from = lo + width, to = hi - width;
    for (int k = 0; k < kSteps && !farFromLo(from); ++k) from = up(from);
    for (int k = 0; k < kSteps && farFromLo(down(from)); ++k) from = down(from);
    for (int k = 0; k < kSteps && !farFromHi(to); ++k) to = down(to);
    for (int k = 0; k < kSteps && farFromHi(up(to)); ++k) to = up(to);
    InnerBand band;
    if (farFromLo(from)) band.from = from;
    if (farFromHi(to)) band.to = to;
    return band;
}

// (uint8)(channel * b + 0.5f) for red, green and blue; alpha as it is. With
// b = 1 that is the colour itself: c + 0.5 is exact and truncates to c.
struct ColourFade {
    uint32_t colour = 0;             // the template's
    float r = 0.0f, g = 0.0f, b = 0.0f;  // its channels as floats
    bool grey = false;               // red, green and blue alike: one channel computed
    explicit ColourFade(uint32_t c)
        : colour(c),
          r(static_cast<float>(c & 0xFFu)),
          g(static_cast<float>((c >> 8) & 0xFFu)),
          b(static_cast<float>((c >> 16) & 0xFFu)),
          grey(((c ^ (c >> 8)) & 0xFFu) == 0 && ((c ^ (c >> 16)) & 0xFFu) == 0) {}
    uint32_t Faded(float brightness) const {
        if (grey) return FadedGrey(brightness);
        const auto channel = [brightness](float c) { return static_cast<uint32_t>(static_cast<uint8_t>(c * brightness + 0.5f)); };
        return channel(r) | (channel(g) << 8) | (channel(b) << 16) | (colour & 0xFF000000u);
    }
    // Faded for a grey colour, as the default white is.
    uint32_t FadedGrey(float brightness) const {
        const auto c = static_cast<uint32_t>(static_cast<uint8_t>(r * brightness + 0.5f));
        return c | (c << 8) | (c << 16) | (colour & 0xFF000000u);
    }
};
