// The flake field as the rules state it, written apart from the plug-in:
// seeding, motion and the plain wrap loops, with lrand48's sequence modelled
// by nrand48 on a private state seeded as srand48(seed) seeds libc's.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vardsnow/platform/game.h"

namespace testing_support {

constexpr float kScale = 0x1p-31f;

struct ModelFlake {
    float x, y, z, dx, dy;
};

struct FlakeModel {
    unsigned short xsubi[3];
    std::vector<ModelFlake> flakes;
    bool seeded = false;
    uint32_t processed = 0;
    float ran1 = -0.08f, ran2 = 0.08f;
    // The look's motion (vardsnow/look.h), each step skipped while it is 0:
    // wind already times the gust factor, and the fall spread.
    float windX = 0.0f, windY = 0.0f, fallSpread = 0.0f;

    explicit FlakeModel(long seed)
        : xsubi{0x330E, static_cast<unsigned short>(seed & 0xFFFF),
                static_cast<unsigned short>((seed >> 16) & 0xFFFF)},
          flakes(2000) {}

    float Draw() { return static_cast<float>(nrand48(xsubi)); }

    static float Wrap(float v, float lo, float hi, float step) {
        while (!(v >= lo)) v = v + step;
        while (v > hi) v = v - step;
        return v;
    }

    void Frame(const RwV3d& c, float ts, int n) {
        const float box[6] = {c.x - 40.0f, c.y - 40.0f, c.z - 15.0f, c.x + 40.0f, c.y + 40.0f, c.z + 15.0f};
        if (!seeded) {
            seeded = true;
            for (ModelFlake& f : flakes) {
                f.x = box[0] + ((box[3] - box[0]) * kScale) * Draw();
                f.y = box[1] + ((box[4] - box[1]) * kScale) * Draw();
                f.z = box[2] + ((box[5] - box[2]) * kScale) * Draw();
                f.dx = 0.0f;
                f.dy = 0.0f;
            }
        }
        for (int k = 0; k < n; ++k) {
            ModelFlake& f = flakes[k];
            ++processed;
            const float lo = ts * -0.03f;
            const float hi = ts * 0.03f;
            if (processed % 64 == 0) {
                const float s = std::bit_cast<float>(0x2DF5C28Fu);
                ran1 = (ts * s) * Draw() + lo;
                ran2 = (ts * s) * Draw() + lo;
            }
            if (fallSpread != 0.0f) {
                const float h = static_cast<float>((static_cast<uint32_t>(k) * 2654435761u) >> 8) * 0x1p-24f;
                f.z = f.z - hi * (1.0f + fallSpread * (2.0f * h - 1.0f));
            } else {
                f.z = f.z - hi;
            }
            f.dx = f.dx + ran1;
            f.dy = f.dy + ran2;
            if (f.dx > hi) f.dx = hi;
            else if (!(f.dx >= lo)) f.dx = lo;
            if (f.dy > hi) f.dy = hi;
            else if (!(f.dy >= lo)) f.dy = lo;
            f.x = f.x + f.dx;
            f.y = f.y + f.dy;
            if (windX != 0.0f) f.x = f.x + ts * windX;
            if (windY != 0.0f) f.y = f.y + ts * windY;
            f.z = Wrap(f.z, box[2], box[5], 30.0f);
            f.x = Wrap(f.x, box[0], box[3], 80.0f);
            f.y = Wrap(f.y, box[1], box[4], 80.0f);
        }
    }
};

}  // namespace testing_support
