// The per-pixel shading of the stand-in game's software renderer: colours
// as four floats at once, texture sampling (bilinear, wrapping, the nearest
// mip level) and the blend factors, for the spans that the triangle set-up
// (triangle.h) finds covered.
//
//   colour     8 bits a channel, red in bits 0-7; packing clamps to 0 .. 255
//              and rounds (+ 0.5), a NaN packs as 0
//   texture    texel coordinates in 16.16 fixed point, wrapping by the
//              raster's power-of-two size
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raster.h"
#include "vardsnow/platform/game.h"

namespace softraster {

// Four channels at once (SSE on the PC, plain code where there is none).
using Vec4 = float __attribute__((vector_size(16)));
using Vec4i = int32_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Vec4 Load4(const float* p) {
    Vec4 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline Vec4 UnpackVec(uint32_t c) {
    const Vec4i bytes{static_cast<int32_t>(c & 0xFFu), static_cast<int32_t>((c >> 8) & 0xFFu),
                      static_cast<int32_t>((c >> 16) & 0xFFu), static_cast<int32_t>(c >> 24)};
    return __builtin_convertvector(bytes, Vec4);
}

[[gnu::always_inline]] inline uint32_t PackVec(Vec4 v) {
    const Vec4 lo = Vec4{}, hi = Vec4{255.0f, 255.0f, 255.0f, 255.0f};
    v = v > lo ? v : lo;  // also turns NaN into 0
    v = v < hi ? v : hi;
    const Vec4i c = __builtin_convertvector(v + 0.5f, Vec4i);
#if defined(__SSE2__)
    __m128i bytes;
    __builtin_memcpy(&bytes, &c, sizeof bytes);
    bytes = _mm_packs_epi32(bytes, bytes);
    bytes = _mm_packus_epi16(bytes, bytes);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(bytes)) | 0xFF000000u;
#else
    return static_cast<uint32_t>(c[0]) | (static_cast<uint32_t>(c[1]) << 8) | (static_cast<uint32_t>(c[2]) << 16) |
           0xFF000000u;
#endif
}

// Texture coordinates in texels as 16.16 fixed point in 32 bits. The rasters
// are powers of two up to 65536 texels a side, so the wrap-around of the
// unsigned sum is exactly the texture's own wrap.
struct TexelStep {
    uint32_t at, step;
};

// A run's start (in texture units) and change per pixel, in texels.
inline TexelStep TexelRun(float start, float perPixel, int size) {
    const float s = static_cast<float>(size);
    float t = start * s - 0.5f;
    t -= s * std::floor(t / s);
    if (!(t >= 0.0f && t < s)) t = 0.0f;  // not finite, or rounded onto s
    const float d = std::clamp(perPixel * s, -16384.0f, 16384.0f);
    const float stepFixed = std::isfinite(d) ? d * 65536.0f : 0.0f;
    return TexelStep{static_cast<uint32_t>(t * 65536.0f),
                     static_cast<uint32_t>(static_cast<int32_t>(stepFixed))};
}

// The mip level whose texels are about a pixel across where the run starts,
// the nearest one (as GL_LINEAR_MIPMAP_NEAREST): from how fast the texture
// coordinates change per pixel along x and along y, the faster of the two.
// u and v are the coordinates there, w the depth, uX ... iwY the screen
// gradients of u/w, v/w and 1/w.
inline const RwRaster& MipLevel(const RwRaster& raster, float u, float v, float w, float uX, float vX, float uY, float vY,
                         float iwX, float iwY) {
    const auto width = static_cast<float>(raster.width), height = static_cast<float>(raster.height);
    const float dux = (uX - u * iwX) * w * width, dvx = (vX - v * iwX) * w * height;
    const float duy = (uY - u * iwY) * w * width, dvy = (vY - v * iwY) * w * height;
    const float rho2 = std::max(dux * dux + dvx * dvx, duy * duy + dvy * dvy);
    // Level k from rho = 2^(k - 1/2) on: rho^2 >= 2, 8, 32, ...
    const RwRaster* level = &raster;
    for (float from = 2.0f; level->smaller != nullptr && rho2 >= from; from *= 4.0f) level = level->smaller;
    return *level;
}

// Bilinear, wrapping.
[[gnu::always_inline]] inline Vec4 Sample(const RwRaster& raster, uint32_t u, uint32_t v) {
    constexpr float kFraction = 1.0f / 65536.0f;
    const uint32_t wm = static_cast<uint32_t>(raster.width - 1), hm = static_cast<uint32_t>(raster.height - 1);
    const uint32_t x0 = (u >> 16) & wm, y0 = (v >> 16) & hm, x1 = (x0 + 1) & wm, y1 = (y0 + 1) & hm;
    const float fx = static_cast<float>(u & 0xFFFFu) * kFraction, fy = static_cast<float>(v & 0xFFFFu) * kFraction;
    const float* row0 = raster.channels + 4 * y0 * static_cast<uint32_t>(raster.width);
    const float* row1 = raster.channels + 4 * y1 * static_cast<uint32_t>(raster.width);
    const Vec4 top = Load4(row0 + 4 * x0) * (1.0f - fx) + Load4(row0 + 4 * x1) * fx;
    const Vec4 bottom = Load4(row1 + 4 * x0) * (1.0f - fx) + Load4(row1 + 4 * x1) * fx;
    return top * (1.0f - fy) + bottom * fy;
}

// A blend factor as fixed + perAlpha * source alpha.
struct BlendFactor {
    float fixed, perAlpha;
};

inline BlendFactor BlendFactorOf(int factor, float otherwise) {
    switch (factor) {
        case rwBLENDZERO: return BlendFactor{0.0f, 0.0f};
        case rwBLENDONE: return BlendFactor{1.0f, 0.0f};
        case rwBLENDSRCALPHA: return BlendFactor{0.0f, 1.0f};
        case rwBLENDINVSRCALPHA: return BlendFactor{1.0f, -1.0f};
        default: return BlendFactor{otherwise, 0.0f};
    }
}

// What shading a triangle's spans takes from its states and its set-up, in
// float: the attributes' change per pixel, its one colour if it has one,
// the depth and blend states, the raster and the fog.
struct SpanShading {
    float iwX;
    Vec4 colourX;
    float uX, vX, iwY, uY, vY;
    bool flat;
    Vec4 flatColour;
    bool zTest, zWrite, vertexAlpha;
    const RwRaster* raster;  // the states' raster, or the flake raster when untextured (never sampled then)
    BlendFactor src, dst;
    Vec4 fog;                // the fog colour, alpha 0
    uint32_t fogPacked;
};

}  // namespace softraster
