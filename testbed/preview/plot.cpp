#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu, kAxis = 0xFF404040u, kTimes = 0xFFC06020u;  // blue
constexpr uint32_t kMedian = 0xFF20A020u, kP99 = 0xFF2020D0u;                          // green, red
constexpr int kMargin = 20;

struct Canvas {
    int width, height;
    std::vector<uint32_t> pixels;
    void Set(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[static_cast<size_t>(y * width + x)] = c;
    }
    void Line(int x0, int y0, int x1, int y1, uint32_t c) {
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int s = 0; s <= steps; ++s) {
            const double t = steps > 0 ? static_cast<double>(s) / steps : 0.0;
            Set(x0 + static_cast<int>(std::lround(t * (x1 - x0))), y0 + static_cast<int>(std::lround(t * (y1 - y0))), c);
        }
    }
};

}  // namespace

PlotMarks MarksOf(std::vector<double> values) {
    if (values.empty()) return PlotMarks{0, 0, 0};
    std::sort(values.begin(), values.end());
    const auto rank = [&](double q) {
        const auto k = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
        return values[std::min(values.size() - 1, k > 0 ? k - 1 : 0)];
    };
    return PlotMarks{rank(0.5), rank(0.99), values.back()};
}

std::vector<uint32_t> PlotTimes(const std::vector<double>& micros, const PlotMarks& marks, int width, int height) {
    Canvas c{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * static_cast<size_t>(height), kWhite)};
    const int left = kMargin, right = width - kMargin, top = kMargin, bottom = height - kMargin;
    const double top_us = marks.largest > 0.0 ? marks.largest * 1.05 : 1.0;
    const auto yOf = [&](double us) { return bottom - static_cast<int>(std::lround(us / top_us * (bottom - top))); };
    const auto xOf = [&](size_t f) {
        return micros.size() > 1 ? left + static_cast<int>(std::lround(static_cast<double>(f) * (right - left) /
                                                                      static_cast<double>(micros.size() - 1)))
                                 : left;
    };
    c.Line(left, bottom, right, bottom, kAxis);
    c.Line(left, bottom, left, top, kAxis);
    for (int dash = left; dash < right; dash += 8) {
        c.Line(dash, yOf(marks.median), std::min(dash + 4, right), yOf(marks.median), kMedian);
        c.Line(dash, yOf(marks.p99), std::min(dash + 4, right), yOf(marks.p99), kP99);
    }
    for (size_t f = 1; f < micros.size(); ++f) c.Line(xOf(f - 1), yOf(micros[f - 1]), xOf(f), yOf(micros[f]), kTimes);
    if (micros.size() == 1) c.Set(xOf(0), yOf(micros[0]), kTimes);
    return c.pixels;
}
