// The triangle set-up of the stand-in game's software renderer: where a
// screen triangle lies, which pixel centres it covers, and how each of its
// attributes changes over the screen. All in double, from the projected
// vertices' floats: the per-pixel work (shading.h) then starts each row
// exactly where the pixel-centre rule says.
//
//   coverage   a pixel is covered when its centre (x + 0.5, y + 0.5) is
//              inside all three edges; a centre on an edge goes to one of
//              the two triangles sharing it (the tie rule of Edge)
//   attributes planes over the screen: the value at the first covered
//              row's first pixel of the bounds, and its change per pixel
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

#include "renderer.h"

namespace softraster {

// One edge of a triangle, evaluated the same way from either side: the end
// points are put in a fixed order and the sign is kept apart, so a pixel
// centre on an edge shared by two triangles gets exactly opposite values and
// the tie rule gives it to exactly one of them. Additive flakes, drawn as
// two triangles, would otherwise show their diagonal.
struct Edge {
    double ax, ay, dx, dy, sign;
    bool tie;

    Edge(const ScreenVertex& p, const ScreenVertex& q) {
        const bool swap = q.y < p.y || (q.y == p.y && q.x < p.x);
        const ScreenVertex& s = swap ? q : p;
        const ScreenVertex& e = swap ? p : q;
        ax = s.x;
        ay = s.y;
        dx = static_cast<double>(e.x) - s.x;
        dy = static_cast<double>(e.y) - s.y;
        sign = swap ? -1.0 : 1.0;
        const double gx = GradientX(), gy = dx * sign;
        tie = gx > 0.0 || (gx == 0.0 && gy > 0.0);
    }
    double GradientX() const { return -dy * sign; }
    bool Inside(double px, double py) const {
        const double e = sign * (dx * (py - ay) - dy * (px - ax));
        return e > 0.0 || (e == 0.0 && tie);
    }
    // The pixel-centre x at which the edge crosses row py.
    double CrossingX(double py) const { return ax + dx * (py - ay) / dy; }
};

// An attribute's value over the screen: at the picture point (x0, y0) and
// its change per pixel.
struct Plane {
    double at, gx, gy;
    Plane(float fa, float fb, float fc, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
          double area, double x0, double y0) {
        const double db = static_cast<double>(fb) - fa, dc = static_cast<double>(fc) - fa;
        const double bx = static_cast<double>(b.x) - a.x, by = static_cast<double>(b.y) - a.y;
        const double cx = static_cast<double>(c.x) - a.x, cy = static_cast<double>(c.y) - a.y;
        gx = (db * cy - dc * by) / area;
        gy = (dc * bx - db * cx) / area;
        at = fa + gx * (x0 - a.x) + gy * (y0 - a.y);
    }
    float Row(double rowsDown, double columns) const {
        return static_cast<float>(at + gy * rowsDown + gx * columns);
    }
};

// The pixels xs..xe of the row through py, within x0..x1, whose centres the
// triangle of `edges` covers. The span comes from where the edges cross the
// row, one pixel wider on each side, then is narrowed by the exact test so
// that it matches the per-pixel rule. False when the row has none.
inline bool CoveredSpan(const Edge (&edges)[3], int x0, int x1, double ox, double py, int& xs, int& xe) {
    auto inside = [&edges](double px, double y) {
        return edges[0].Inside(px, y) && edges[1].Inside(px, y) && edges[2].Inside(px, y);
    };
    double lo = x0, hi = x1;
    for (const Edge& e : edges) {
        const double gx = e.GradientX();
        if (gx == 0.0) {
            if (!e.Inside(ox, py)) return false;
        } else if (gx > 0.0) {
            lo = std::max(lo, std::ceil(e.CrossingX(py) - 0.5) - 1.0);
        } else {
            hi = std::min(hi, std::floor(e.CrossingX(py) - 0.5) + 1.0);
        }
    }
    if (!(lo <= hi)) return false;
    xs = std::max(static_cast<int>(std::clamp(lo, 0.0, static_cast<double>(x1))), x0);
    xe = static_cast<int>(std::clamp(hi, 0.0, static_cast<double>(x1)));
    while (xs <= xe && !inside(xs + 0.5, py)) ++xs;
    while (xe >= xs && !inside(xe + 0.5, py)) --xe;
    return xs <= xe;
}

// A screen triangle ready to rasterise: counter-clockwise, its bounds in
// pixels (within the picture), its edges and the planes of its attributes,
// all taken at (ox, oy), the centre of the bounds' first pixel.
struct TriangleSetup {
    int x0, x1, y0, y1;  // the pixels whose centre the triangle may cover
    double ox, oy;
    Edge edges[3];
    Plane iw, r, g, b, a, u, v;
};

// The set-up of the triangle (p, q0, r0) in a picture of width x height
// pixels; none when it has no area, is not finite, or covers no pixel of
// the picture.
inline std::optional<TriangleSetup> SetUpTriangle(const ScreenVertex& p, const ScreenVertex& q0,
                                                  const ScreenVertex& r0, int width, int height) {
    const ScreenVertex& a = p;
    double area = (static_cast<double>(q0.x) - a.x) * (static_cast<double>(r0.y) - a.y) -
                  (static_cast<double>(r0.x) - a.x) * (static_cast<double>(q0.y) - a.y);
    if (!(area != 0.0) || !std::isfinite(area)) return std::nullopt;
    const bool flip = area < 0.0;
    const ScreenVertex& b = flip ? r0 : q0;
    const ScreenVertex& c = flip ? q0 : r0;
    area = flip ? -area : area;

    // Pixels whose centre (x + 0.5, y + 0.5) may be covered.
    auto clampTo = [](double v, int hi) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(hi))); };
    const double minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    const double minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    if (std::ceil(minX - 0.5) > width - 1 || std::floor(maxX - 0.5) < 0) return std::nullopt;
    if (std::ceil(minY - 0.5) > height - 1 || std::floor(maxY - 0.5) < 0) return std::nullopt;
    const int x0 = clampTo(std::ceil(minX - 0.5), width - 1), x1 = clampTo(std::floor(maxX - 0.5), width - 1);
    const int y0 = clampTo(std::ceil(minY - 0.5), height - 1), y1 = clampTo(std::floor(maxY - 0.5), height - 1);
    if (x0 > x1 || y0 > y1) return std::nullopt;

    const double ox = x0 + 0.5, oy = y0 + 0.5;
    return TriangleSetup{x0,
                         x1,
                         y0,
                         y1,
                         ox,
                         oy,
                         {Edge(a, b), Edge(b, c), Edge(c, a)},
                         Plane(a.iw, b.iw, c.iw, a, b, c, area, ox, oy),
                         Plane(a.r, b.r, c.r, a, b, c, area, ox, oy),
                         Plane(a.g, b.g, c.g, a, b, c, area, ox, oy),
                         Plane(a.b, b.b, c.b, a, b, c, area, ox, oy),
                         Plane(a.a, b.a, c.a, a, b, c, area, ox, oy),
                         Plane(a.u, b.u, c.u, a, b, c, area, ox, oy),
                         Plane(a.v, b.v, c.v, a, b, c, area, ox, oy)};
}

}  // namespace softraster
