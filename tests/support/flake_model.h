// The flake field as the rules state it, written apart from the plug-in:
// seeding, motion and the plain wrap loops, with lrand48's sequence modelled
// by nrand48 on a private state seeded as srand48(seed) seeds libc's.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vardsnow/platform/game.h"

namespace testing_support {

constexpr float kScale = 0x1p-31f;

struct ModelFlake {
    float x, y, z, dx, dy;
};

// The box of a frame: half extents 40 and 15 times the scale (0: 1), the
// centre moved ahead along the view's x and y by ahead * hx (no view: not
// moved), then up by lift * hz. Each knob skipped while it is 0.
struct ModelBox {
    float face[6];
    float stepXY, stepZ;
    static ModelBox Of(RwV3d c, const RwV3d* view, float scale = 0.0f, float ahead = 0.0f, float lift = 0.0f) {
        float hx = 40.0f, hz = 15.0f;
        if (scale != 0.0f) {
            hx = 40.0f * scale;
            hz = 15.0f * scale;
        }
        if (ahead != 0.0f && view != nullptr) {
            const float d = ahead * hx;
            c.x = c.x + d * view->x;
            c.y = c.y + d * view->y;
        }
        if (lift != 0.0f) c.z = c.z + lift * hz;
        return ModelBox{{c.x - hx, c.y - hx, c.z - hz, c.x + hx, c.y + hx, c.z + hz}, hx + hx, hz + hz};
    }
};

// The gust's g as the look's header defines it: 1 + gust (0.6 w(T / 613) +
// 0.4 w(T / 241)), w(t) = 1 - 2 S(1 - |2 frac(t) - 1|), for T >= 0.
inline float ModelWave(double t) {
    const float phase = static_cast<float>(t - std::floor(t));
    const float tri = std::fabs(2.0f * phase - 1.0f);
    const float x = 1.0f - tri;
    return 1.0f - 2.0f * ((x * x) * (3.0f - 2.0f * x));
}
inline float ModelGust(double t, float gust) {
    return 1.0f + gust * (0.6f * ModelWave(t / 613.0) + 0.4f * ModelWave(t / 241.0));
}

// The placement of a coordinate that is not finite: lo + step * hash of the
// index times the axis's multiplier.
inline float ModelPlace(float lo, float step, uint32_t k, uint32_t multiplier) {
    return lo + step * (static_cast<float>((k * multiplier) >> 8) * 0x1p-24f);
}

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

    // The plain loops; a coordinate they could not bring back (not finite,
    // or where a turn leaves it unchanged) goes to its placement.
    static float Wrap(float v, float lo, float hi, float step, uint32_t k, uint32_t multiplier) {
        if (!std::isfinite(v)) return ModelPlace(lo, step, k, multiplier);
        while (!(v >= lo)) {
            if (v + step == v) return ModelPlace(lo, step, k, multiplier);
            v = v + step;
        }
        while (v > hi) {
            if (v - step == v) return ModelPlace(lo, step, k, multiplier);
            v = v - step;
        }
        return v;
    }

    void Frame(const RwV3d& c, float ts, int n) { Frame(ModelBox::Of(c, nullptr), ts, n); }

    void Frame(const ModelBox& field, float ts, int n) {
        const float* const box = field.face;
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
            const auto i = static_cast<uint32_t>(k);
            f.z = Wrap(f.z, box[2], box[5], field.stepZ, i, 0xC2B2AE35u);
            f.x = Wrap(f.x, box[0], box[3], field.stepXY, i, 0x27D4EB2Fu);
            f.y = Wrap(f.y, box[1], box[4], field.stepXY, i, 0x165667B1u);
        }
    }
};

}  // namespace testing_support
