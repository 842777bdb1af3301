/*
 * Draws textured, blended and fogged triangles into a colour and a depth buffer on the CPU.
 * Transform puts vertices into camera space, DrawIndexed clips, projects and queues the triangles
 * they form, and Flush rasterises the queue in order. Queued triangles refer to a log of render
 * states, so later state changes do not touch them. BeginFrame sets the camera and empties depths
 * and queue, so it precedes a frame's transforms. While CountFlakes is on, triangle pairs carry
 * group numbers, and Flush compares the picture before and after to measure them. SmoothEdge edits
 * finished pixels and so belongs after Flush.
 */
#include "renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "shading.h"
#include "triangle.h"

using softraster::BlendFactor;
using softraster::BlendFactorOf;
using softraster::CoveredSpan;
using softraster::MipLevel;
using softraster::PackVec;
using softraster::Sample;
using softraster::SetUpTriangle;
using softraster::SpanShading;
using softraster::TexelRun;
using softraster::TexelStep;
using softraster::TriangleSetup;
using softraster::UnpackVec;
using softraster::Vec4;

namespace {

float Dot(const RwV3d& a, const RwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

bool Finite(const ScreenVertex& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.iw); }

}  // namespace

void SoftRenderer::Resize(int width, int height) {
    // One bad dimension empties both, so the buffers never have a width without a height.
    if (width <= 0 || height <= 0) width = height = 0;
    width_ = width;
    height_ = height;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    colour_.assign(pixels, 0xFF000000u);
    // Depth is stored as 1/z: larger is nearer, and 0 means infinitely far.
    depth_.assign(pixels, 0.0f);
    // The field of view spans the width: 640 pixels at 90 degrees would give a focal length of
    // 320. The height uses the same length, so pixels are square. A zero width makes focal_ zero,
    // which is why the side slopes below are guarded.
    const float halfAngle = kFieldOfView * 0.5f * 3.14159265f / 180.0f;
    focal_ = 0.5f * static_cast<float>(width) / std::tan(halfAngle);
    // One pixel of slack on each side.
    sideX_ = width > 0 ? (0.5f * static_cast<float>(width) + 1.0f) / focal_ : 0.0f;
    sideY_ = width > 0 ? (0.5f * static_cast<float>(height) + 1.0f) / focal_ : 0.0f;
}

void SoftRenderer::BeginFrame(const RwMatrixTag& camera) {
    // The matrix's up row is the viewing direction and its at row points up on the screen.
    camRight_ = camera.right;
    camForward_ = camera.up;
    camUp_ = camera.at;
    camPos_ = camera.pos;
    // Only depth is reset; the old colours stay until something is drawn over them.
    std::fill(depth_.begin(), depth_.end(), 0.0f);
    queue_.clear();
    stateLog_.clear();
    statesLogged_ = false;
    camVerts_.clear();
}

void SoftRenderer::SetState(int state, uintptr_t value) {
    const RenderStates before = states_;
    const bool on = value != 0;
    switch (state) {
        case rwRENDERSTATETEXTURERASTER:
            // The check comes before the cast result is kept, so nothing later follows a pointer
            // that is not one of the game's rasters.
            states_.raster = IsGameRaster(reinterpret_cast<const void*>(value)) ? reinterpret_cast<const RwRaster*>(value)
                                                                                : nullptr;
            break;
        case rwRENDERSTATEZTESTENABLE: states_.zTest = on; break;
        case rwRENDERSTATEZWRITEENABLE: states_.zWrite = on; break;
        case rwRENDERSTATESRCBLEND: states_.srcBlend = static_cast<int>(value); break;
        case rwRENDERSTATEDESTBLEND: states_.dstBlend = static_cast<int>(value); break;
        case rwRENDERSTATEVERTEXALPHAENABLE: states_.vertexAlpha = on; break;
        case rwRENDERSTATEFOGENABLE: states_.fog = on; break;
        case rwRENDERSTATEFOGCOLOR: states_.fogColor = static_cast<uint32_t>(value); break;
        default: return;
    }
    // Setting a state to the value it already has starts no new log entry. The comparison is by
    // bytes, so a difference in padding could at worst cost one redundant entry.
    if (memcmp(&before, &states_, sizeof before) != 0) statesLogged_ = false;
}

// Gives right, up and depth by projecting onto the camera's axes. That undoes the camera's
// rotation only while the three axes are perpendicular and of unit length.
RwV3d SoftRenderer::Seen(const RwV3d& v) const { return RwV3d{Dot(v, camRight_), Dot(v, camUp_), Dot(v, camForward_)}; }

bool SoftRenderer::Transform(const RxObjSpace3DVertex* vertices, unsigned count, const RwMatrixTag* matrix,
                             unsigned flags) {
    // Cleared before the checks, so after a null or empty transform each index is out of range and
    // a draw queues nothing.
    camVerts_.clear();
    if (vertices == nullptr || count == 0) return false;
    static const RwMatrixTag identity{{1, 0, 0}, 0, {0, 1, 0}, 0, {0, 0, 1}, 0, {0, 0, 0}, 0};
    const RwMatrixTag& m = matrix != nullptr ? *matrix : identity;
    // Object space straight into camera space: each row of the object's
    // matrix seen from the camera (right, up, depth).
    const RwV3d r = Seen(m.right), u = Seen(m.up), a = Seen(m.at);
    // Only the position has the camera's position subtracted; the three rows are directions. Each
    // vertex is then x times r plus y times u plus z times a plus t.
    const RwV3d t = Seen(RwV3d{m.pos.x - camPos_.x, m.pos.y - camPos_.y, m.pos.z - camPos_.z});
    const bool uv = (flags & rwIM3D_VERTEXUV) != 0;
    for (unsigned k = 0; k < count; ++k) {
        const RxObjSpace3DVertex& v = vertices[k];
        const RwV3d& o = v.objVertex;
        const Vec4 c = UnpackVec(v.color);
        camVerts_.push_back(CameraVertex{o.x * r.x + o.y * u.x + o.z * a.x + t.x, o.x * r.y + o.y * u.y + o.z * a.y + t.y,
                                         o.x * r.z + o.y * u.z + o.z * a.z + t.z, uv ? v.u : 0.0f, uv ? v.v : 0.0f,
                                         c[0], c[1], c[2], c[3]});
    }
    return true;
}

bool SoftRenderer::DrawIndexed(int type, const uint16_t* indices, int count) {
    if (type != rwPRIMTYPETRILIST || indices == nullptr || count < 0) return false;
    if (!Active()) return true;
    const size_t n = camVerts_.size();
    // One or two indices left over after the last full triangle are ignored.
    for (int k = 0; k + 2 < count; k += 3) {
        // The triangles at k = 0 and 3 get the same group, the one at k = 6 the next. Taking it
        // from k keeps the numbering right when a bad index skips a triangle.
        currentGroup_ = nextGroup_ + k / 6;  // a flake is two triangles
        if (indices[k] >= n || indices[k + 1] >= n || indices[k + 2] >= n) continue;
        QueueClipped(camVerts_[indices[k]], camVerts_[indices[k + 1]], camVerts_[indices[k + 2]]);
    }
    // Triangles are paired rounding up: 18 indices give 6 triangles and 3 groups, 9 give 3
    // triangles and 2 groups. The next draw therefore never shares a group with this one.
    if (counting_) nextGroup_ += (count / 3 + 1) / 2;
    return true;
}

ScreenVertex SoftRenderer::Project(const CameraVertex& c) const {
    // Colours and texture coordinates are divided by z because the quotients, unlike the values
    // themselves, change linearly across the screen. ShadeSpan multiplies by z again. Clipping
    // must come first, to keep z away from zero. The minus on y is there because rows count
    // downwards.
    const float iw = 1.0f / c.z;
    return ScreenVertex{0.5f * static_cast<float>(width_) + focal_ * c.x * iw,
                        0.5f * static_cast<float>(height_) - focal_ * c.y * iw,
                        iw, c.u * iw, c.v * iw, c.r * iw, c.g * iw, c.b * iw, c.a * iw};
}

void SoftRenderer::QueueClipped(const CameraVertex& a, const CameraVertex& b, const CameraVertex& c) {
    // Wholly behind the near plane or beyond a side of the view: nothing to
    // clip or project. Each side is a plane through the eye, so a triangle
    // with its three corners beyond one lies beyond it whole.
    if (a.z < kNearPlane && b.z < kNearPlane && c.z < kNearPlane) return;
    // The tests multiply by z instead of dividing, so they also hold for corners behind the eye. A
    // triangle that merely crosses a side passes on unclipped.
    auto beyond = [&](auto outside) { return outside(a) && outside(b) && outside(c); };
    if (beyond([this](const CameraVertex& v) { return v.x > sideX_ * v.z; }) ||
        beyond([this](const CameraVertex& v) { return v.x < -sideX_ * v.z; }) ||
        beyond([this](const CameraVertex& v) { return v.y > sideY_ * v.z; }) ||
        beyond([this](const CameraVertex& v) { return v.y < -sideY_ * v.z; })) {
        return;
    }
    // Clip against the near plane: a triangle gives at most four corners.
    const CameraVertex* in[3] = {&a, &b, &c};
    CameraVertex out[4];
    int n = 0;
    for (int k = 0; k < 3; ++k) {
        const CameraVertex& p = *in[k];
        const CameraVertex& q = *in[(k + 1) % 3];
        // Walks the edges in order, keeping each corner in front and adding a cut where an edge
        // crosses. One corner in front gives 3 points, two give 4, three give 3.
        const bool pIn = p.z >= kNearPlane, qIn = q.z >= kNearPlane;
        if (pIn) out[n++] = p;
        // An infinite z would make t meaningless. Since one end is in front and the other is not,
        // the divisor below cannot be zero.
        if (pIn != qIn && std::isfinite(p.z) && std::isfinite(q.z)) {
            // With a near plane at 1, p.z = 0.5 and q.z = 2.5 give t = 0.25. Plain interpolation
            // is right here, as nothing has been divided by z yet.
            const float t = (kNearPlane - p.z) / (q.z - p.z);
            auto lerp = [t](float x, float y) { return x + (y - x) * t; };
            out[n++] = CameraVertex{lerp(p.x, q.x), lerp(p.y, q.y), kNearPlane, lerp(p.u, q.u), lerp(p.v, q.v),
                                    lerp(p.r, q.r), lerp(p.g, q.g), lerp(p.b, q.b), lerp(p.a, q.a)};
        }
    }
    if (n < 3) return;
    // States are logged only when a triangle survives clipping, so a run of changes with no
    // drawing between them leaves a single entry, and triangles with equal states share it.
    if (!statesLogged_) {
        stateLog_.push_back(states_);
        statesLogged_ = true;
    }
    const auto stateIndex = static_cast<uint32_t>(stateLog_.size() - 1);
    const ScreenVertex first = Project(out[0]);
    // The original corners are enough to decide this: if their colours are equal, so are those at
    // the cuts.
    const bool flat = a.r == b.r && a.r == c.r && a.g == b.g && a.g == c.g && a.b == b.b && a.b == c.b &&
                      a.a == b.a && a.a == c.a;
    // Splits the clipped shape into a fan around its first corner: four corners give (0, 1, 2) and
    // (0, 2, 3). Both parts keep the same group and states.
    for (int k = 1; k + 1 < n; ++k) {
        QueuedTriangle t{{first, Project(out[k]), Project(out[k + 1])}, stateIndex, flat, {a.r, a.g, a.b, a.a},
                         counting_ ? currentGroup_ : -1};
        if (!Finite(t.v[0]) || !Finite(t.v[1]) || !Finite(t.v[2])) continue;
        const float minX = std::min({t.v[0].x, t.v[1].x, t.v[2].x}), maxX = std::max({t.v[0].x, t.v[1].x, t.v[2].x});
        const float minY = std::min({t.v[0].y, t.v[1].y, t.v[2].y}), maxY = std::max({t.v[0].y, t.v[1].y, t.v[2].y});
        // Drops what the side tests let through but whose bounding box misses the picture.
        if (maxX < 0.0f || maxY < 0.0f || minX > static_cast<float>(width_) || minY > static_cast<float>(height_)) {
            continue;
        }
        queue_.push_back(t);
    }
}

// Softens the outline from a to b by mixing, at each step along it, the two pixels on either side
// of the line. The point inside only tells which side belongs to the face.
void SoftRenderer::SmoothEdge(const RwV3d& a, const RwV3d& b, const RwV3d& inside) {
    auto toCamera = [this](const RwV3d& p) { return Seen(RwV3d{p.x - camPos_.x, p.y - camPos_.y, p.z - camPos_.z}); };
    RwV3d ca = toCamera(a), cb = toCamera(b);
    const RwV3d ci = toCamera(inside);
    if (!Active() || ci.z < kNearPlane || (ca.z < kNearPlane && cb.z < kNearPlane)) return;
    // The part in front of the near plane.
    auto clip = [](RwV3d& p, const RwV3d& q) {
        if (p.z >= kNearPlane) return;
        // With both ends behind already rejected, q is in front here and the divisor is positive.
        // At most one of the two calls moves a point.
        const float t = (kNearPlane - p.z) / (q.z - p.z);
        p = RwV3d{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, kNearPlane};
    };
    clip(ca, cb);
    clip(cb, ca);
    auto screen = [this](const RwV3d& c) { return Project(CameraVertex{c.x, c.y, c.z, 0, 0, 0, 0, 0, 0}); };
    const ScreenVertex pa = screen(ca), pb = screen(cb), pi = screen(ci);
    const float dx = pb.x - pa.x, dy = pb.y - pa.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Written as a negated comparison so that NaN is rejected as well as an edge shorter than a
    // pixel.
    if (!(length >= 1.0f) || !std::isfinite(length)) return;
    // Unit normal towards the inside.
    float nx = -dy / length, ny = dx / length;
    // Either perpendicular may come out first; the sign of the projected inside point decides
    // whether to flip it.
    if ((pi.x - pa.x) * nx + (pi.y - pa.y) * ny < 0.0f) {
        nx = -nx;
        ny = -ny;
    }
    // Stepping along the longer axis meets each column or row once and keeps the division by dx or
    // dy below well away from zero.
    const bool alongX = std::fabs(dx) >= std::fabs(dy);
    const float from = alongX ? std::min(pa.x, pb.x) : std::min(pa.y, pb.y);
    const float to = alongX ? std::max(pa.x, pb.x) : std::max(pa.y, pb.y);
    const int limit = alongX ? width_ : height_, across = alongX ? height_ : width_;
    // Only pixels whose centres lie between the ends are visited: from 2.3 to 5.2 that is pixels 2
    // to 4, with centres 2.5 to 4.5.
    const int first = std::max(0, static_cast<int>(std::ceil(from - 0.5f)));
    const int last = std::min(limit - 1, static_cast<int>(std::floor(to - 0.5f)));
    for (int k = first; k <= last; ++k) {
        const float centre = static_cast<float>(k) + 0.5f;
        // Where the edge crosses this column (or row), and its depth there.
        const float t = ((alongX ? centre - pa.x : centre - pa.y) / (alongX ? dx : dy));
        const float cross = alongX ? pa.y + dy * t : pa.x + dx * t;
        const float iwEdge = pa.iw + (pb.iw - pa.iw) * t;
        // The pixel whose centre lies at or just before the crossing: 7.2 gives 6, so the pair is
        // 6 and 7, with centres 6.5 and 7.5.
        const int lo = static_cast<int>(std::floor(cross - 0.5f));
        if (lo < 0 || lo + 1 >= across) continue;
        int at[2];
        float cover[2];
        for (int j = 0; j < 2; ++j) {
            const int x = alongX ? k : lo + j, y = alongX ? lo + j : k;
            at[j] = y * width_ + x;
            // Signed distance from the edge to the pixel centre, positive inside. For a level edge
            // at 7.2 with the inside below, pixel 6 has -0.7 and cover 0, pixel 7 has 0.3 and
            // cover 0.8.
            const float s = (static_cast<float>(x) + 0.5f - pa.x) * nx + (static_cast<float>(y) + 0.5f - pa.y) * ny;
            cover[j] = std::clamp(0.5f + s, 0.0f, 1.0f);  // of the inside, a box filter's share
        }
        const int in = cover[0] >= cover[1] ? 0 : 1, out = 1 - in;
        const float dIn = depth_[static_cast<size_t>(at[in])], dOut = depth_[static_cast<size_t>(at[out])];
        // The inner pixel must lie at the edge's own depth, or something else is showing there;
        // the outer one must not be nearer, or it would be a surface in front. For an edge at 0.1
        // that means 0.097 to 0.103 inside and at most 0.102 outside.
        if (!(std::fabs(dIn - iwEdge) <= 0.03f * iwEdge) || dOut > 1.02f * iwEdge) continue;
        // Both colours are read before either is written, since each new pixel is a mix of the
        // two.
        const Vec4 cIn = UnpackVec(colour_[static_cast<size_t>(at[in])]);
        const Vec4 cOut = UnpackVec(colour_[static_cast<size_t>(at[out])]);
        for (int j = 0; j < 2; ++j) colour_[static_cast<size_t>(at[j])] = PackVec(cOut + (cIn - cOut) * cover[j]);
    }
}

// Numbering restarts whether counting goes on or off, so turn it off only after the Flush that
// uses the groups. The figures already taken stay readable.
void SoftRenderer::CountFlakes(bool on) {
    counting_ = on;
    nextGroup_ = 0;
    currentGroup_ = -1;
}

// Each entry is 0 or 1, so the sum is the number of groups that changed at least one pixel while
// blending, however faintly.
int SoftRenderer::LitFlakes() const {
    int n = 0;
    for (const uint8_t lit : lit_) n += lit;
    return n;
}

void SoftRenderer::TakeFigures() {
    figures_ = FlakeFigures{};
    std::vector<int> brightest(static_cast<size_t>(nextGroup_), 0), pixels(static_cast<size_t>(nextGroup_), 0);
    // The largest rise of red, green or blue; alpha is left out, and darkening gives 0. From (10,
    // 20, 30) to (12, 50, 25) the rises are 2, 30 and -5, so the result is 30.
    const auto levels = [](uint32_t now, uint32_t was) {
        int most = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            most = std::max(most, static_cast<int>((now >> shift) & 0xFFu) - static_cast<int>((was >> shift) & 0xFFu));
        }
        return most;
    };
    // The comparison uses the finished picture, so where two groups overlap on a pixel, each is
    // credited with their combined rise.
    for (const auto& [group, at] : covered_) {
        const auto g = static_cast<size_t>(group), p = static_cast<size_t>(at);
        const int raised = levels(colour_[p], before_[p]);
        brightest[g] = std::max(brightest[g], raised);
        pixels[g] += raised >= kSeenLevels ? 1 : 0;
    }
    for (size_t g = 0; g < brightest.size(); ++g) {
        figures_.seen += brightest[g] >= kSeenLevels ? 1 : 0;
        figures_.largest = std::max(figures_.largest, pixels[g]);
    }
    // Looks at the whole picture, so it also counts pixels that got darker or were drawn by
    // triangles without a group.
    for (size_t p = 0; p < colour_.size(); ++p) figures_.lit += colour_[p] != before_[p] ? 1 : 0;
    covered_.clear();
}

void SoftRenderer::Flush() {
    // Sized before drawing, because RasteriseWith marks groups in it and ignores any number beyond
    // its end.
    lit_.assign(static_cast<size_t>(nextGroup_), 0);
    if (counting_) {
        before_ = colour_;
        covered_.clear();
    }
    // Queue order is drawing order, which blending and equal depths depend on.
    for (const QueuedTriangle& t : queue_) Rasterise(t);
    if (counting_) TakeFigures();
    queue_.clear();
    // The log may go only together with the queue that indexes it. Resetting the flag makes the
    // next triangle log the current states again; otherwise it would index an empty log.
    stateLog_.clear();
    statesLogged_ = false;
}

void SoftRenderer::Rasterise(const QueuedTriangle& t) {
    const RenderStates& s = stateLog_[t.states];
    const bool textured = s.raster != nullptr;
    const bool blend = s.vertexAlpha || (textured && s.raster->hasAlpha);
    // Packs three yes-or-no choices into 0 to 7: a texture with alpha and no fog gives 4 + 2 = 6.
    // Each value picks a template instance, so the pixel loop need not test them.
    const int which = (textured ? 4 : 0) | (blend ? 2 : 0) | (s.fog ? 1 : 0);
    switch (which) {
        case 0: RasteriseWith<false, false, false>(t, s); break;
        case 1: RasteriseWith<false, false, true>(t, s); break;
        case 2: RasteriseWith<false, true, false>(t, s); break;
        case 3: RasteriseWith<false, true, true>(t, s); break;
        case 4: RasteriseWith<true, false, false>(t, s); break;
        case 5: RasteriseWith<true, false, true>(t, s); break;
        case 6: RasteriseWith<true, true, false>(t, s); break;
        default: RasteriseWith<true, true, true>(t, s); break;
    }
}

template <bool Textured, bool Blend, bool Fog>
void SoftRenderer::RasteriseWith(const QueuedTriangle& t, const RenderStates& s) {
    const std::optional<TriangleSetup> set = SetUpTriangle(t.v[0], t.v[1], t.v[2], width_, height_);
    if (!set) return;
    const SpanShading shading = ShadingOf(t, s, *set);
    bool changed = false;  // a blended pixel took another colour
    for (int y = set->y0; y <= set->y1; ++y) {
        int xs = 0, xe = 0;
        if (!CoveredSpan(set->edges, set->x0, set->x1, set->ox, y + 0.5, xs, xe)) continue;
        // ShadeSpan stands on the left of the || on purpose: the other way round, rows after the
        // first change would be skipped and never drawn.
        changed = ShadeSpan<Textured, Blend, Fog>(t, *set, shading, y, xs, xe) || changed;
    }
    if (changed && t.group >= 0 && static_cast<size_t>(t.group) < lit_.size()) lit_[static_cast<size_t>(t.group)] = 1;
}

SpanShading SoftRenderer::ShadingOf(const QueuedTriangle& t, const RenderStates& s, const TriangleSetup& set) {
    const Vec4 fogFull = UnpackVec(s.fogColor);
    // The zero alpha has no effect in the fog mix, where the alpha lane keeps all of the pixel's
    // own value.
    const Vec4 fog{fogFull[0], fogFull[1], fogFull[2], 0.0f};
    // Gathers what stays constant over the triangle, once, ahead of the rows. Without a texture
    // the flake raster stands in, so that ShadeSpan can always bind its reference; the untextured
    // instances never sample it.
    return SpanShading{
        .iwX = static_cast<float>(set.iw.gx),
        .colourX = Vec4{static_cast<float>(set.r.gx), static_cast<float>(set.g.gx), static_cast<float>(set.b.gx),
                        static_cast<float>(set.a.gx)},
        .uX = static_cast<float>(set.u.gx),
        .vX = static_cast<float>(set.v.gx),
        .iwY = static_cast<float>(set.iw.gy),
        .uY = static_cast<float>(set.u.gy),
        .vY = static_cast<float>(set.v.gy),
        // One colour over the whole triangle (the world's faces, the
        // flakes): no need to interpolate it.
        .flat = t.flat,
        .flatColour = Vec4{t.colour[0], t.colour[1], t.colour[2], t.colour[3]},
        .zTest = s.zTest,
        .zWrite = s.zWrite,
        .vertexAlpha = s.vertexAlpha,
        .raster = s.raster != nullptr ? s.raster : GameFlakeRaster(),
        .src = BlendFactorOf(s.srcBlend, 1.0f),
        .dst = BlendFactorOf(s.dstBlend, 0.0f),
        .fog = fog,
        .fogPacked = PackVec(fog),
    };
}

// Shades pixels xs to xe of row y, both included, and returns true only if blending altered a
// stored colour.
template <bool Textured, bool Blend, bool Fog>
bool SoftRenderer::ShadeSpan(const QueuedTriangle& t, const TriangleSetup& set, const SpanShading& sh, int y, int xs,
                             int xe) {
    constexpr float kInv255 = 1.0f / 255.0f;
    constexpr float kFogScale = 1.0f / (kFogEnd - kFogStart);
    constexpr int kRun = 16;
    const float iwX = sh.iwX, uX = sh.uX, vX = sh.vX, uY = sh.uY, vY = sh.vY, iwY = sh.iwY;
    const Vec4 colourX = sh.colourX, flatColour = sh.flatColour, fog = sh.fog;
    const bool flat = sh.flat, zTest = sh.zTest, zWrite = sh.zWrite, vertexAlpha = sh.vertexAlpha;
    const RwRaster& raster = *sh.raster;
    const BlendFactor src = sh.src, dst = sh.dst;
    const uint32_t fogPacked = sh.fogPacked;
    bool changed = false;

    const double down = y - set.y0, across = xs - set.x0;
    const float iw0 = set.iw.Row(down, across);
    const Vec4 colour0{set.r.Row(down, across), set.g.Row(down, across), set.b.Row(down, across),
                       set.a.Row(down, across)};
    const float u0 = set.u.Row(down, across), v0 = set.v.Row(down, across);
    uint32_t* __restrict colour = Row(y);
    float* __restrict depth = depth_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
    // Depth per pixel, exactly; the rest in runs of kRun pixels between two
    // exact divisions, as hardware of the game's age did: texture and fog
    // then cost no division per pixel.
    for (int x = xs; x <= xe; x += kRun) {
        // The last run may be short: 37 pixels split into 16, 16 and 5.
        const int n = std::min(kRun, xe - x + 1);
        // kB is one past the run's last pixel, which is where the next run starts, so depth and
        // texture meet without a jump between full runs.
        const float kA = static_cast<float>(x - xs), kB = kA + static_cast<float>(n);
        const float iwA = iw0 + iwX * kA;
        float iwB = iw0 + iwX * kB;
        // Rounding can push 1/z to zero or below near an edge. A run that starts so, or with NaN,
        // is skipped; one that only ends so keeps its starting depth throughout.
        if (!(iwA > 0.0f)) continue;
        if (!(iwB > 0.0f)) iwB = iwA;
        const float wA = 1.0f / iwA, wB = 1.0f / iwB;
        const float step = 1.0f / static_cast<float>(n);
        // Between the two exact values z goes in equal steps: from 10 to 12.5 over 16 pixels is
        // 0.15625 each.
        const float dw = (wB - wA) * step;
        if constexpr (Fog && !Blend) {
            // Wholly beyond the fog's end, an opaque run is the fog's
            // colour, bit for bit: nothing to shade or sample.
            if (wA >= kFogEnd && wA + dw * static_cast<float>(n - 1) >= kFogEnd) {
                for (int j = 0; j < n; ++j) {
                    const float iw = iw0 + iwX * (kA + static_cast<float>(j));
                    const int at = x + j;
                    // Equal depth passes, so of two surfaces at the same depth the later one wins.
                    if (zTest && iw < depth[at]) continue;
                    colour[at] = fogPacked;
                    if (zWrite) depth[at] = iw;
                }
                continue;
            }
        }
        TexelStep tu{}, tv{};
        const RwRaster* level = &raster;
        if constexpr (Textured) {
            // u0 and uX are in u/z; multiplying by z at the run's start gives back the true
            // coordinate.
            const float uA = (u0 + uX * kA) * wA, vA = (v0 + vX * kA) * wA;
            // The mip level is picked once per run, from its start, and serves all its pixels.
            level = &MipLevel(raster, uA, vA, wA, uX, vX, uY, vY, iwX, iwY);
            tu = TexelRun(uA, ((u0 + uX * kB) * wB - uA) * step, level->width);
            tv = TexelRun(vA, ((v0 + vX * kB) * wB - vA) * step, level->height);
        }
        for (int j = 0; j < n; ++j) {
            const float fj = static_cast<float>(j);
            const float iw = iw0 + iwX * (kA + fj);
            const int at = x + j;
            // Tested before any shading, so hidden pixels cost no sampling and never enter
            // covered_.
            if (zTest && iw < depth[at]) continue;
            const float w = wA + dw * fj;
            Vec4 px = flat ? flatColour : (colour0 + colourX * (kA + fj)) * w;
            // With vertex alpha off, only the texture's alpha can make the pixel see-through.
            if (!vertexAlpha) px[3] = 255.0f;
            if constexpr (Textured) {
                const auto uj = static_cast<uint32_t>(j);
                // Both factors run from 0 to 255, so the product is scaled back: 200 times 128
                // gives about 100.
                px = px * Sample(*level, tu.at + tu.step * uj, tv.at + tv.step * uj) * kInv255;
            }
            if constexpr (Fog) {
                // The share of the pixel's own colour: 1 up to kFogStart, 0 from kFogEnd, and one
                // half midway.
                const float f = std::clamp((kFogEnd - w) * kFogScale, 0.0f, 1.0f);
                const Vec4 keep{f, f, f, 1.0f};
                px = px * keep + fog * (1.0f - keep);
            }
            if (t.group >= 0 && counting_) covered_.emplace_back(t.group, static_cast<int32_t>(y * width_ + at));
            if constexpr (Blend) {
                const float sa = std::clamp(px[3] * kInv255, 0.0f, 1.0f);
                const uint32_t under = colour[at];
                // Each factor is a constant plus a multiple of alpha. A source of 0 + 1 x alpha
                // and a destination of 1 - 1 x alpha at alpha 0.25 give a quarter of the new
                // colour and three quarters of the old.
                px = px * (src.fixed + src.perAlpha * sa) + UnpackVec(under) * (dst.fixed + dst.perAlpha * sa);
                colour[at] = PackVec(px);
                // Compares packed colours, so a flake too faint to move any stored byte does not
                // count as lit.
                changed = changed || colour[at] != under;
            } else {
                colour[at] = PackVec(px);
            }
            if (zWrite) depth[at] = iw;
        }
    }
    return changed;
}
