/*
 * Paints a fogged world of five boxes on a flat ground into a SoftRenderer and works out the
 * cameras that look at it. The sky goes straight into the pixel rows, while ground and box faces
 * are queued as triangles, so PaintSky has to run before the Flush that rasterises DrawScene's
 * queue. SmoothOutlines reads the finished depth and therefore comes after that Flush. Face
 * culling and outlines both depend on the eye position that BeginFrame stored. One constant table
 * of boxes feeds the drawing, the outlines and SceneBoxes, so the three agree.
 */
#include "scene.h"

#include <algorithm>
#include <cmath>

namespace {

// Each box needs min below max on every axis and its base at z = 0, because DrawBox builds no
// bottom face.
constexpr SceneBox kBoxes[] = {
    {{-6.0f, -4.0f, 0.0f}, {6.0f, 4.0f, 6.0f}, PackRgba(124, 72, 60, 255)},       // house
    {{-20.0f, 10.0f, 0.0f}, {20.0f, 11.0f, 3.0f}, PackRgba(96, 96, 102, 255)},    // wall
    {{12.0f, -14.0f, 0.0f}, {16.0f, -10.0f, 14.0f}, PackRgba(78, 88, 110, 255)},  // tower
    {{-16.0f, -12.0f, 0.0f}, {-11.0f, -8.0f, 3.5f}, PackRgba(112, 90, 62, 255)},  // shed
    {{8.0f, 6.0f, 0.0f}, {9.0f, 7.0f, 4.0f}, PackRgba(90, 84, 80, 255)},          // pillar
};

constexpr float kGroundHalf = 600.0f;
// The ground raster has four stones a side, so 4 units per repeat makes each stone one unit wide.
constexpr float kGroundTile = 4.0f;  // world units per repeat of the ground raster
// Points towards the sun. Its length is just under 1, which keeps the factor in Shade at or below
// 1 for unit normals.
constexpr RwV3d kSun{0.41f, -0.57f, 0.71f};

// Also the fog colour: ground beyond kFogEnd takes exactly this value and merges with the sky at
// the horizon without a seam.
const uint32_t kSkyHorizon = PackRgba(146, 156, 174, 255);
const uint32_t kSkyZenith = PackRgba(36, 50, 82, 255);

// A zero vector comes back as zero instead of dividing by zero.
RwV3d Normalise(const RwV3d& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.0f ? RwV3d{v.x / l, v.y / l, v.z / l} : RwV3d{0.0f, 0.0f, 0.0f};
}

RwV3d Cross(const RwV3d& a, const RwV3d& b) {
    return RwV3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Faces turned away from the sun keep 0.45 of their colour. A roof has lit = 0.71 and k = 0.8405,
// so the house's red of 124 becomes 104.
uint32_t Shade(uint32_t colour, const RwV3d& normal) {
    const float lit = std::max(0.0f, normal.x * kSun.x + normal.y * kSun.y + normal.z * kSun.z);
    const float k = 0.45f + 0.55f * lit;
    auto channel = [&](int shift) {
        return static_cast<uint32_t>(static_cast<float>((colour >> shift) & 0xFFu) * k + 0.5f);
    };
    return PackRgba(channel(0), channel(8), channel(16), 255u);
}

RxObjSpace3DVertex Vertex(float x, float y, float z, uint32_t colour, float u = 0.0f, float v = 0.0f) {
    return RxObjSpace3DVertex{{x, y, z}, {0.0f, 0.0f, 0.0f}, colour, u, v};
}

// Sets every field of RenderStates, so nothing left by earlier drawing leaks in. With vertex alpha
// off and a raster without alpha, blending stays off.
void OpaqueStates(SoftRenderer& r, const RwRaster* raster) {
    r.SetState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(raster));
    r.SetState(rwRENDERSTATEZTESTENABLE, 1);
    r.SetState(rwRENDERSTATEZWRITEENABLE, 1);
    r.SetState(rwRENDERSTATEVERTEXALPHAENABLE, 0);
    r.SetState(rwRENDERSTATESRCBLEND, rwBLENDSRCALPHA);
    r.SetState(rwRENDERSTATEDESTBLEND, rwBLENDINVSRCALPHA);
    r.SetState(rwRENDERSTATEFOGENABLE, 1);
    r.SetState(rwRENDERSTATEFOGCOLOR, kSkyHorizon);
}

void DrawGround(SoftRenderer& r) {
    OpaqueStates(r, GameGroundRaster());
    // t is 150, so the texture coordinates run from -150 to 150 and the raster repeats 300 times
    // across the ground.
    constexpr float h = kGroundHalf, t = kGroundHalf / kGroundTile;
    const uint32_t white = PackRgba(255, 255, 255, 255);
    const RxObjSpace3DVertex quad[4] = {Vertex(-h, -h, 0, white, -t, -t), Vertex(h, -h, 0, white, t, -t),
                                        Vertex(h, h, 0, white, t, t), Vertex(-h, h, 0, white, -t, t)};
    static const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
    r.Transform(quad, 4, nullptr, rwIM3D_VERTEXUV);
    r.DrawIndexed(rwPRIMTYPETRILIST, order, 6);
    r.EndTransform();
}

// Expects OpaqueStates to have been set. The corners are already in world space, hence the null
// matrix.
void DrawBox(SoftRenderer& r, const SceneBox& box) {
    const RwV3d lo = box.min, hi = box.max;
    struct Face {
        RwV3d normal;
        RwV3d corners[4];
    };
    const Face faces[5] = {
        {{0, -1, 0}, {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}}},
        {{0, 1, 0}, {{hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}}},
        {{-1, 0, 0}, {{lo.x, hi.y, lo.z}, {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}}},
        {{1, 0, 0}, {{hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}}},
        {{0, 0, 1}, {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}}},
    };
    RxObjSpace3DVertex vertices[20];
    uint16_t order[30];
    const RwV3d eye = r.CameraPosition();
    int drawn = 0;
    for (const Face& face : faces) {
        // Only the faces turned towards the camera; the others are hidden.
        const RwV3d& p0 = face.corners[0];
        const RwV3d& n = face.normal;
        // The eye must be strictly in front of the face's plane. From (28, 0, 2.2) only the
        // house's +x side passes, since 28 - 6 = 22; its roof gives 2.2 - 6 and is skipped.
        if (n.x * (eye.x - p0.x) + n.y * (eye.y - p0.y) + n.z * (eye.z - p0.z) <= 0.0f) continue;
        // Visible faces are packed without gaps, so the vertex and index counts follow from drawn
        // alone.
        const int f = drawn++;
        const uint32_t colour = Shade(box.colour, n);
        for (int k = 0; k < 4; ++k) {
            const RwV3d& p = face.corners[k];
            vertices[f * 4 + k] = Vertex(p.x, p.y, p.z, colour);
        }
        const uint16_t base = static_cast<uint16_t>(f * 4);
        const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
        for (int k = 0; k < 6; ++k) order[f * 6 + k] = static_cast<uint16_t>(base + quad[k]);
    }
    if (drawn == 0) return;
    r.Transform(vertices, static_cast<unsigned>(drawn * 4), nullptr, 0);
    r.DrawIndexed(rwPRIMTYPETRILIST, order, drawn * 6);
    r.EndTransform();
}

}  // namespace

const SceneBox* SceneBoxes(size_t* count) {
    *count = sizeof kBoxes / sizeof kBoxes[0];
    return kBoxes;
}

// Each row gets a single colour, which is right only for a camera without roll.
void PaintSky(SoftRenderer& renderer, const RwMatrixTag& camera) {
    // In this matrix the member called up holds the forward direction and at holds the upward one,
    // as CameraLookingAt fills them.
    const RwV3d forward = camera.up, up = camera.at;
    const float centre = 0.5f * static_cast<float>(renderer.Height());
    for (int y = 0; y < renderer.Height(); ++y) {
        // Height above the horizon of the ray through the row's middle.
        const float s = (centre - (static_cast<float>(y) + 0.5f)) / renderer.Focal();
        const RwV3d ray = Normalise(RwV3d{forward.x + s * up.x, forward.y + s * up.y, forward.z + s * up.z});
        // Rays at or below the horizon get t = 0; the zenith colour is reached at a sine of 0.6,
        // about 37 degrees up. At ray.z = 0.3 the red is halfway, 91.
        const float t = std::clamp(ray.z / 0.6f, 0.0f, 1.0f);
        auto mix = [t](int shift) {
            // Converted to float before subtracting, because the zenith's channels are the smaller
            // ones and an unsigned difference would wrap.
            const float h = static_cast<float>((kSkyHorizon >> shift) & 0xFFu);
            const float z = static_cast<float>((kSkyZenith >> shift) & 0xFFu);
            return static_cast<uint32_t>(h + (z - h) * t + 0.5f);
        };
        const uint32_t colour = PackRgba(mix(0), mix(8), mix(16), 255u);
        uint32_t* row = renderer.Row(y);
        std::fill(row, row + renderer.Width(), colour);
    }
}

void DrawScene(SoftRenderer& renderer) {
    // Buildings before the ground: the ground behind them then fails the
    // depth test before it is textured.
    OpaqueStates(renderer, nullptr);
    for (const SceneBox& box : kBoxes) DrawBox(renderer, box);
    DrawGround(renderer);
}

void SmoothOutlines(SoftRenderer& renderer) {
    const RwV3d eye = renderer.CameraPosition();
    for (const SceneBox& box : kBoxes) {
        const RwV3d lo = box.min, hi = box.max;
        // Which of the six sides face the camera: -x, +x, -y, +y, -z, +z.
        const bool faces[6] = {eye.x < lo.x, eye.x > hi.x, eye.y < lo.y, eye.y > hi.y, eye.z < lo.z, eye.z > hi.z};
        const RwV3d centre{0.5f * (lo.x + hi.x), 0.5f * (lo.y + hi.y), 0.5f * (lo.z + hi.z)};
        auto corner = [&](int k) { return RwV3d{(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z}; };
        // The twelve edges: corners differing in one axis, with the two sides
        // that meet there. An edge between a side that faces the camera and
        // one that does not is on the outline.
        for (int axis = 0; axis < 3; ++axis) {
            const int bit = 1 << axis;
            for (int k = 0; k < 8; ++k) {
                // Starting only from corners at the low end of the axis visits each edge once:
                // four per axis, twelve in all.
                if (k & bit) continue;
                int sides[2], n = 0;
                for (int other = 0; other < 3; ++other) {
                    // Indexes faces as 2 * axis + end. For the upright edge at k = 1 the sides are
                    // 1 (+x) and 2 (-y); seen from (28, 0, 2.2) only +x faces the eye, so the
                    // house's edge at (6, -4) is smoothed.
                    if (other != axis) sides[n++] = 2 * other + ((k >> other) & 1);
                }
                if (faces[sides[0]] != faces[sides[1]]) renderer.SmoothEdge(corner(k), corner(k | bit), centre);
            }
        }
    }
}

// The view must not be vertical: forward would be parallel to world up, and right and at would
// both become zero.
void CameraLookingAt(const RwV3d& eye, const RwV3d& target, RwMatrixTag& out) {
    const RwV3d forward = Normalise(RwV3d{target.x - eye.x, target.y - eye.y, target.z - eye.z});
    const RwV3d right = Normalise(Cross(forward, RwV3d{0.0f, 0.0f, 1.0f}));
    out.right = right;
    out.up = forward;
    // Already of unit length, as right and forward are perpendicular unit vectors.
    out.at = Cross(right, forward);
    out.pos = eye;
}

// At t = 0 the eye is near (-4.5, -27.6), and a full circle takes about 4189 units. The radius
// clears every box; the farthest corner, the wall's, is about 22.8 from the origin.
void CameraOnPath(float t, RwMatrixTag& out) {
    constexpr float kRadius = 28.0f, kEye = 2.2f, kRate = 0.0015f, kStart = 4.55f;
    const float angle = kStart + kRate * t;
    CameraLookingAt(RwV3d{kRadius * std::cos(angle), kRadius * std::sin(angle), kEye}, RwV3d{0.0f, 0.0f, 1.5f}, out);
}
