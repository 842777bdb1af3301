// The stand-in game's software renderer: RenderWare's immediate-mode 3D
// calls over a colour and a depth buffer, on the calling thread.
//
// Draw calls are clipped and projected when they are made and queued, the
// way a GPU's command buffer holds them; Flush rasterises the queue at the
// end of the frame. Time measured around a caller is therefore the caller's
// own work plus the transform, as on a phone, not the filling of pixels.
// Nothing is allocated per frame once the queue has grown to its size.
//
//   near plane    0.05 world units (nearer geometry is clipped away)
//   field of view 70 degrees across the picture's width
//   fog           linear in depth from kFogStart to kFogEnd, to the fog colour
//   depth         1/depth per pixel, cleared to 0; a pixel passes the depth
//                 test when it is as near as the stored one or nearer
//   colour        8 bits a channel, red in bits 0-7; blending saturates
//   blending      on when vertex alpha is on or the raster has alpha
//                 (RenderWare's rule); factors zero, one, source alpha and
//                 inverse source alpha (others count as one / zero)
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "raster.h"
#include "renderstates.h"
#include "vardsnow/platform/game.h"

namespace softraster {
struct TriangleSetup;
struct SpanShading;
}  // namespace softraster

inline constexpr float kNearPlane = 0.05f;
inline constexpr float kFogStart = 30.0f;    // world units
inline constexpr float kFogEnd = 220.0f;     // world units
inline constexpr float kFieldOfView = 70.0f; // degrees, horizontal

struct RenderStates {
    const RwRaster* raster = nullptr;
    bool zTest = true;
    bool zWrite = true;
    int srcBlend = rwBLENDSRCALPHA;
    int dstBlend = rwBLENDINVSRCALPHA;
    bool vertexAlpha = false;
    bool fog = false;
    uint32_t fogColor = 0xFFFFFFFFu;
};

// A projected vertex: pixel position, 1/depth, and the attributes divided by
// depth so that they interpolate linearly across the screen.
struct ScreenVertex {
    float x, y, iw;
    float u, v;
    float r, g, b, a;
};

class SoftRenderer {
public:
    // A picture of width x height pixels; 0 x 0 turns rendering off.
    void Resize(int width, int height);
    bool Active() const { return width_ > 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    const uint32_t* Pixels() const { return colour_.data(); }
    uint32_t* Row(int y) { return colour_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_); }
    // Pixels per world unit at depth 1.
    float Focal() const { return focal_; }

    // Clears depth and the queue and takes the camera for this frame:
    // matrix rows right, forward, up, position. The caller paints the
    // background into the rows.
    void BeginFrame(const RwMatrixTag& camera);
    void SetState(int state, uintptr_t value);
    const RenderStates& States() const { return states_; }
    // Every state back to its value at start.
    void ResetStates() {
        states_ = RenderStates{};
        statesLogged_ = false;
    }
    const RwV3d& CameraPosition() const { return camPos_; }

    // RwIm3DTransform: object space through `matrix` (null: identity) into
    // camera space. False for a null or empty vertex list.
    bool Transform(const RxObjSpace3DVertex* vertices, unsigned count, const RwMatrixTag* matrix, unsigned flags);
    // RwIm3DRenderIndexedPrimitive: triangle lists only; indices outside the
    // transformed vertices are skipped.
    bool DrawIndexed(int type, const uint16_t* indices, int count);
    // RwIm3DEnd.
    void EndTransform() { camVerts_.clear(); }

    void Flush();

    // Edge antialiasing for the world's outlines, after the world is flushed
    // and before anything else is drawn: the silhouette edge a-b (world
    // space) of a solid whose inside lies towards `inside`. Along the edge,
    // each pair of pixels straddling it takes the mix of the two sides'
    // colours that the edge's coverage of each pixel gives. Only where the
    // pixels show that solid on the inside (their depth is the edge's) and
    // nothing nearer on the outside; depth is left alone.
    void SmoothEdge(const RwV3d& a, const RwV3d& b, const RwV3d& inside);

    // While on, every two triangles of an indexed draw count as one flake;
    // after Flush, LitFlakes() is how many of them changed at least one
    // pixel. Turning it on starts the count afresh.
    void CountFlakes(bool on);
    int LitFlakes() const;
    // What the counted flakes did to the picture, against the picture as it
    // was before the Flush that drew them.
    struct FlakeFigures {
        int seen = 0;        // flakes whose brightest pixel is kSeenLevels or more above the picture without them
        int largest = 0;     // the most pixels one flake covered that are kSeenLevels or more above the picture without snow
        int64_t lit = 0;     // pixels the flakes changed
    };
    static constexpr int kSeenLevels = 16;  // in the brightest of red, green and blue
    FlakeFigures Figures() const { return figures_; }

private:
    struct CameraVertex {
        float x, y, z;  // right, up, forward (depth)
        float u, v;
        float r, g, b, a;
    };
    struct QueuedTriangle {
        ScreenVertex v[3];
        uint32_t states;  // index into stateLog_
        bool flat;        // one colour at all three corners: `colour`
        float colour[4];
        int32_t group;    // the flake it belongs to while counting, else -1
    };

    // A world direction as the camera sees it: right, up and depth parts.
    RwV3d Seen(const RwV3d& v) const;
    void QueueClipped(const CameraVertex& a, const CameraVertex& b, const CameraVertex& c);
    ScreenVertex Project(const CameraVertex& c) const;
    // Rasterising a queued triangle: its set-up (triangle.h), then each
    // covered row's span shaded (shading.h).
    void Rasterise(const QueuedTriangle& t);
    template <bool Textured, bool Blend, bool Fog>
    void RasteriseWith(const QueuedTriangle& t, const RenderStates& s);
    static softraster::SpanShading ShadingOf(const QueuedTriangle& t, const RenderStates& s,
                                             const softraster::TriangleSetup& set);
    // Shades pixels xs..xe of row y; true when a blended pixel took another colour.
    template <bool Textured, bool Blend, bool Fog>
    bool ShadeSpan(const QueuedTriangle& t, const softraster::TriangleSetup& set, const softraster::SpanShading& sh,
                   int y, int xs, int xe);

    int width_ = 0;
    int height_ = 0;
    float focal_ = 0.0f;
    float sideX_ = 0.0f, sideY_ = 0.0f;  // the view's sides: |x| and |y| per unit of depth
    std::vector<uint32_t> colour_;
    std::vector<float> depth_;

    RwV3d camPos_{}, camRight_{}, camForward_{}, camUp_{};
    RenderStates states_;
    bool statesLogged_ = false;
    std::vector<RenderStates> stateLog_;
    std::vector<CameraVertex> camVerts_;
    std::vector<QueuedTriangle> queue_;
    bool counting_ = false;
    int32_t nextGroup_ = 0, currentGroup_ = -1;
    std::vector<uint8_t> lit_;
    // While counting: the picture before the flakes, and each pixel a
    // flake covered (flake, pixel index).
    std::vector<uint32_t> before_;
    std::vector<std::pair<int32_t, int32_t>> covered_;
    FlakeFigures figures_;
    void TakeFigures();
};
