// Procedural textures of the stand-in game: no asset from any real game.
#include <cmath>
#include <memory>
#include <vector>

#include "raster.h"

namespace {

// Sides must be powers of two: the mip levels halve them exactly and Sample wraps by masking with
// size - 1.
constexpr int kFlakeSize = 32;
constexpr int kGroundSize = 64;
// Limits a raster's side to 128 texels, as 128 down to 1 fills all eight levels.
constexpr int kMaxLevels = 8;  // 64 x 64 down to 1 x 1 is seven

// A texture and its mip levels, all in one block.
struct MippedRaster {
    // Never resized after construction, since each level points into this block.
    std::vector<float> channels;  // every level, largest first
    // Levels link to one another by address, so the object has to stay where it was built;
    // Textures holds it through a unique_ptr.
    RwRaster levels[kMaxLevels];

    MippedRaster(int size, bool hasAlpha, const uint32_t* texels) {
        // Adds up all levels first so that one allocation serves them: a side of 64 needs 5461
        // texels, or 21844 floats.
        size_t total = 0;
        for (int s = size; s >= 1; s /= 2) total += static_cast<size_t>(s) * static_cast<size_t>(s) * 4;
        channels.resize(total);
        for (int k = 0; k < size * size; ++k) {
            for (int c = 0; c < 4; ++c) channels[static_cast<size_t>(4 * k + c)] = static_cast<float>((texels[k] >> (8 * c)) & 0xFFu);
        }
        size_t at = 0;
        int level = 0;
        for (int s = size; s >= 1; s /= 2, ++level) {
            // smaller starts null and is set when the next level is built. The 1 x 1 level keeps
            // the null, which ends the walk in MipLevel.
            levels[level] = RwRaster{s, s, hasAlpha, channels.data() + at, nullptr};
            if (level > 0) {
                levels[level - 1].smaller = &levels[level];
                const float* above = levels[level - 1].channels;
                float* here = channels.data() + at;
                for (int y = 0; y < s; ++y) {
                    for (int x = 0; x < s; ++x) {
                        for (int c = 0; c < 4; ++c) {
                            // The level above is 2 * s texels wide. For s = 32, texel (5, 3)
                            // averages columns 10 and 11 of rows 6 and 7; the float result is not
                            // rounded between levels.
                            auto texel = [&](int ax, int ay) { return above[4 * (ay * 2 * s + ax) + c]; };
                            here[4 * (y * s + x) + c] = 0.25f * (texel(2 * x, 2 * y) + texel(2 * x + 1, 2 * y) +
                                                                 texel(2 * x, 2 * y + 1) + texel(2 * x + 1, 2 * y + 1));
                        }
                    }
                }
            }
            at += static_cast<size_t>(s) * static_cast<size_t>(s) * 4;
        }
    }
};

struct Textures {
    std::unique_ptr<MippedRaster> flakeTexture, groundTexture;

    Textures() {
        // Both arrays are needed only during construction, as MippedRaster copies the texels.
        uint32_t flake[kFlakeSize * kFlakeSize];
        uint32_t ground[kGroundSize * kGroundSize];
        // A soft disc: full in the middle, falling off as exp(-4 r^2) to 0 at
        // the rim so that additive blending leaves no square edge.
        for (int y = 0; y < kFlakeSize; ++y) {
            for (int x = 0; x < kFlakeSize; ++x) {
                // Measures from texel centres, so the disc is symmetric: columns 15 and 16 lie at
                // -0.03125 and +0.03125.
                const float dx = (static_cast<float>(x) + 0.5f) / (kFlakeSize / 2) - 1.0f;
                const float dy = (static_cast<float>(y) + 0.5f) / (kFlakeSize / 2) - 1.0f;
                const float r2 = dx * dx + dy * dy;
                // Subtracting exp(-4) brings the rim to 0 and the division restores the middle to
                // 1. The four central texels come out at 253.
                float level = r2 < 1.0f ? (std::exp(-4.0f * r2) - std::exp(-4.0f)) / (1.0f - std::exp(-4.0f)) : 0.0f;
                const auto v = static_cast<uint32_t>(std::lround(255.0f * level));
                flake[y * kFlakeSize + x] = PackRgba(v, v, v, v);
            }
        }
        // Paving: four stones a side, dark grout between them, a little
        // hashed noise on each stone.
        for (int y = 0; y < kGroundSize; ++y) {
            for (int x = 0; x < kGroundSize; ++x) {
                // Grout fills only the first row and column of each stone, so repeats join with a
                // single line.
                const bool grout = x % 16 == 0 || y % 16 == 0;
                const uint32_t hash = (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u);
                // Alternate stones are 6 levels brighter, in a checkerboard.
                const uint32_t stone = ((static_cast<uint32_t>(x / 16) + static_cast<uint32_t>(y / 16)) & 1u) * 6u;
                const uint32_t noise = (hash >> 7) % 7u;
                // Stones range from 62 to 74, so the blue added below peaks at 86 and no channel
                // overflows.
                const uint32_t base = grout ? 34u : 62u + stone + noise;
                ground[y * kGroundSize + x] = PackRgba(base, base + 4u, base + 12u, 255u);
            }
        }
        // The alpha flag turns blending on for flakes, while the ground stays opaque.
        flakeTexture = std::make_unique<MippedRaster>(kFlakeSize, true, flake);
        groundTexture = std::make_unique<MippedRaster>(kGroundSize, false, ground);
    }
};

// Built on the first call and kept until the program ends, so the raster pointers handed out stay
// the same.
Textures& TheTextures() {
    static Textures textures;
    return textures;
}

}  // namespace

RwRaster* GameFlakeRaster() { return &TheTextures().flakeTexture->levels[0]; }

RwRaster* GameGroundRaster() { return &TheTextures().groundTexture->levels[0]; }

// Only the largest level of each texture counts as a game raster. A null pointer is answered
// without building the textures.
bool IsGameRaster(const void* raster) {
    return raster != nullptr && (raster == GameFlakeRaster() || raster == GameGroundRaster());
}
