// Procedural textures of the stand-in game: no asset from any real game.
#include <cmath>

#include "raster.h"

namespace {

constexpr int kFlakeSize = 32;
constexpr int kGroundSize = 64;

struct Textures {
    alignas(16) float flakeChannels[kFlakeSize * kFlakeSize * 4];
    alignas(16) float groundChannels[kGroundSize * kGroundSize * 4];
    RwRaster flakeRaster{kFlakeSize, kFlakeSize, true, flakeChannels};
    RwRaster groundRaster{kGroundSize, kGroundSize, false, groundChannels};

    static void Spread(const uint32_t* texels, int count, float* channels) {
        for (int k = 0; k < count; ++k) {
            for (int c = 0; c < 4; ++c) channels[4 * k + c] = static_cast<float>((texels[k] >> (8 * c)) & 0xFFu);
        }
    }

    Textures() {
        uint32_t flake[kFlakeSize * kFlakeSize];
        uint32_t ground[kGroundSize * kGroundSize];
        // A soft disc: full in the middle, falling off as exp(-4 r^2) to 0 at
        // the rim so that additive blending leaves no square edge.
        for (int y = 0; y < kFlakeSize; ++y) {
            for (int x = 0; x < kFlakeSize; ++x) {
                const float dx = (static_cast<float>(x) + 0.5f) / (kFlakeSize / 2) - 1.0f;
                const float dy = (static_cast<float>(y) + 0.5f) / (kFlakeSize / 2) - 1.0f;
                const float r2 = dx * dx + dy * dy;
                float level = r2 < 1.0f ? (std::exp(-4.0f * r2) - std::exp(-4.0f)) / (1.0f - std::exp(-4.0f)) : 0.0f;
                const auto v = static_cast<uint32_t>(std::lround(255.0f * level));
                flake[y * kFlakeSize + x] = PackRgba(v, v, v, v);
            }
        }
        // Paving: four stones a side, dark grout between them, a little
        // hashed noise on each stone.
        for (int y = 0; y < kGroundSize; ++y) {
            for (int x = 0; x < kGroundSize; ++x) {
                const bool grout = x % 16 == 0 || y % 16 == 0;
                const uint32_t hash = (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u);
                const uint32_t stone = ((static_cast<uint32_t>(x / 16) + static_cast<uint32_t>(y / 16)) & 1u) * 6u;
                const uint32_t noise = (hash >> 7) % 7u;
                const uint32_t base = grout ? 34u : 62u + stone + noise;
                ground[y * kGroundSize + x] = PackRgba(base, base + 4u, base + 12u, 255u);
            }
        }
        Spread(flake, kFlakeSize * kFlakeSize, flakeChannels);
        Spread(ground, kGroundSize * kGroundSize, groundChannels);
    }
};

Textures& TheTextures() {
    static Textures textures;
    return textures;
}

}  // namespace

RwRaster* GameFlakeRaster() { return &TheTextures().flakeRaster; }

RwRaster* GameGroundRaster() { return &TheTextures().groundRaster; }

bool IsGameRaster(const void* raster) {
    return raster != nullptr && (raster == GameFlakeRaster() || raster == GameGroundRaster());
}
