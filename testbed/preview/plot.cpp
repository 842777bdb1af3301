/*
 * Draws the frame times as a line chart into a pixel buffer, with scales and two dashed reference
 * lines. PlotTimes turns microseconds and frame numbers into pixels through yOf and xOf, and draws
 * through Canvas, whose Line and Text both end in Set. Later strokes cover earlier ones, so the
 * order is axes, dashed lines, times, then ticks and labels.
 */
#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Red is the lowest byte: 0xFFC06020 is red 0x20, green 0x60, blue 0xC0.
constexpr uint32_t kWhite = 0xFFFFFFFFu, kAxis = 0xFF404040u, kTimes = 0xFFC06020u;  // blue
constexpr uint32_t kMedian = 0xFF20A020u, kP99 = 0xFF2020D0u;                          // green, red
constexpr int kLeft = 56, kRight = 20, kTop = 20, kBottom = 36;  // margins, pixels
constexpr int kScale = 2;                                         // font pixels per glyph pixel

// 3x5 glyphs, one row per 3 bits (top row first, leftmost bit highest).
struct Glyph {
    char c;
    uint8_t rows[5];
};
// Row value 5 is binary 101, the two outer pixels. A label using a new character needs a glyph
// here, since Text leaves a blank for one it cannot find.
constexpr Glyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 2, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'.', {0, 0, 0, 0, 2}}, {'u', {0, 5, 5, 5, 7}},
    {'s', {0, 7, 6, 1, 7}}, {'f', {3, 4, 6, 4, 4}}, {'r', {0, 6, 5, 4, 4}}, {'a', {0, 7, 1, 7, 7}},
    {'m', {0, 7, 7, 5, 5}}, {'e', {0, 7, 7, 4, 7}}, {' ', {0, 0, 0, 0, 0}},
};
constexpr int kGlyphWidth = 4 * kScale;  // three columns and a gap

struct Canvas {
    int width, height;
    std::vector<uint32_t> pixels;
    // Drops points outside the canvas, so Line and Text need no clipping of their own.
    void Set(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[static_cast<size_t>(y * width + x)] = c;
    }
    void Line(int x0, int y0, int x1, int y1, uint32_t c) {
        // Stepping along the longer axis leaves no gaps: (0,0) to (4,2) takes 4 steps, with y at
        // 0, 1, 1, 2, 2. Equal ends give 0 steps and a single point.
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int s = 0; s <= steps; ++s) {
            const double t = steps > 0 ? static_cast<double>(s) / steps : 0.0;
            Set(x0 + static_cast<int>(std::lround(t * (x1 - x0))), y0 + static_cast<int>(std::lround(t * (y1 - y0))), c);
        }
    }
    // Text with its top left corner at (x, y).
    void Text(int x, int y, const char* text) {
        for (; *text != '\0'; ++text, x += kGlyphWidth) {
            for (const Glyph& g : kGlyphs) {
                if (g.c != *text) continue;
                for (int row = 0; row < 5; ++row) {
                    for (int col = 0; col < 3; ++col) {
                        if (((g.rows[row] >> (2 - col)) & 1u) == 0) continue;
                        // k runs over a 2x2 block: the remainder gives the column, the quotient
                        // the row.
                        for (int k = 0; k < kScale * kScale; ++k) Set(x + col * kScale + k % kScale, y + row * kScale + k / kScale, kAxis);
                    }
                }
            }
        }
    }
};

// The gap after the last glyph is not counted: "us" is 2 * 8 - 2 = 14 pixels.
int TextWidth(const char* text) { return static_cast<int>(strlen(text)) * kGlyphWidth - kScale; }

}  // namespace

// Leaves 5% above the highest time, so 200 gives 210. The fallback of 1.0 keeps yOf from dividing
// by zero.
double PlotTop(const Spread& times) { return times.maximum > 0.0 ? times.maximum * 1.05 : 1.0; }

std::vector<uint32_t> PlotTimes(const std::vector<double>& micros, const Spread& times, int width, int height) {
    Canvas c{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * static_cast<size_t>(height), kWhite)};
    const int left = kLeft, right = width - kRight, top = kTop, bottom = height - kBottom;
    const double topUs = PlotTop(times);
    // Pixel rows grow downwards, so the height is taken from the bottom: at 300 pixels high, 0
    // lands on row 264 and topUs on row 20.
    const auto yOf = [&](double us) { return bottom - static_cast<int>(std::lround(us / topUs * (bottom - top))); };
    const auto xOf = [&](size_t f) {
        // With fewer than two frames there is no span to divide by, so the left edge is used.
        return micros.size() > 1 ? left + static_cast<int>(std::lround(static_cast<double>(f) * (right - left) /
                                                                      static_cast<double>(micros.size() - 1)))
                                 : left;
    };
    c.Line(left, bottom, right, bottom, kAxis);
    c.Line(left, bottom, left, top, kAxis);
    // Line includes both ends, so each dash is 5 pixels followed by a gap of 3.
    for (int dash = left; dash < right; dash += 8) {
        c.Line(dash, yOf(times.median), std::min(dash + 4, right), yOf(times.median), kMedian);
        c.Line(dash, yOf(times.p99), std::min(dash + 4, right), yOf(times.p99), kP99);
    }
    for (size_t f = 1; f < micros.size(); ++f) c.Line(xOf(f - 1), yOf(micros[f - 1]), xOf(f), yOf(micros[f]), kTimes);
    // A single frame makes no segment above, so it gets a dot.
    if (micros.size() == 1) c.Set(xOf(0), yOf(micros[0]), kTimes);

    // Scales: microseconds at 0, half way and the top; frames at the first,
    // the middle and the last.
    char label[32];
    for (const double us : {0.0, topUs / 2.0, topUs}) {
        // With a top of 210 the labels read 0.0, 105 and 210.
        snprintf(label, sizeof label, us >= 100.0 ? "%.0f" : "%.1f", us);
        c.Line(left - 4, yOf(us), left, yOf(us), kAxis);
        c.Text(left - 8 - TextWidth(label), yOf(us) - 5, label);
    }
    c.Text(4, 2, "us");
    // At least 1, so that n - 1 does not wrap around when there are no frames. Ten frames are
    // labelled 1, 5 and 10.
    const size_t n = std::max<size_t>(micros.size(), 1);
    for (const size_t f : {size_t{0}, (n - 1) / 2, n - 1}) {
        snprintf(label, sizeof label, "%zu", f + 1);
        c.Line(xOf(f), bottom, xOf(f), bottom + 4, kAxis);
        // Centred under its tick, but moved left where it would come within 2 pixels of the
        // picture's right edge.
        c.Text(std::min(xOf(f) - TextWidth(label) / 2, width - TextWidth(label) - 2), bottom + 8, label);
    }
    c.Text(right - TextWidth("frame"), bottom + 22, "frame");
    return c.pixels;
}
