#include "snow/flakebatch.h"

#include "snow/gameitems.h"
#include "snow/snowstate.h"

namespace {

constexpr int kBatchVertices = kMaxFlakesPerBatch * 6;

// Storage for the largest batch, in the library's own data: nothing is
// allocated per frame.
RxObjSpace3DVertex batchVertices[kBatchVertices];
uint16_t batchOrder[kBatchVertices];

// Batch slots, in flakes, that already hold the template's normal, colour
// and texture coordinates.
int32_t preparedFlakes = 0;

// The flakes are already in world space.
RwMatrixTag identity = {{1.0f, 0.0f, 0.0f}, 0, {0.0f, 1.0f, 0.0f}, 0, {0.0f, 0.0f, 1.0f}, 0, {0.0f, 0.0f, 0.0f}, 0};

// One transform, one indexed draw, one end, for `flakes` flakes; a batch
// whose transform fails is not drawn.
void DrawBatch(int32_t flakes) {
    const auto vertices = static_cast<uint32_t>(flakes * 6);
    if (RwIm3DTransform(batchVertices, vertices, &identity, rwIM3D_VERTEXUV) == nullptr) return;
    RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, batchOrder, static_cast<int32_t>(vertices));
    RwIm3DEnd();
}

}  // namespace

void MoveAndDrawBatched(int32_t n, int32_t perBatch, bool draw, FlakeDrift& drift,
                        const RxObjSpace3DVertex (&flakeTemplate)[6]) {
    static const bool orderBuilt = [] {
        for (int k = 0; k < kBatchVertices; ++k) batchOrder[k] = static_cast<uint16_t>(k);
        return true;
    }();
    (void)orderBuilt;

    // The camera as copied into SnowMat this frame, before the loop moves its
    // pos from flake to flake. In this z-up world the matrix's `up` field is
    // the viewing direction and `at` is up (see RwMatrixTag).
    const RwV3d camera = SnowMat.m.pos;
    const RwV3d right = SnowMat.m.right, up = SnowMat.m.up, at = SnowMat.m.at;
    // Each corner's offset from its flake, ((x * right + y * up) + z * at)
    // per component in that order: the same for every flake of the frame.
    RwV3d offset[6];
    for (int v = 0; v < 6; ++v) {
        const RwV3d& p = flakeTemplate[v].objVertex;
        offset[v] = RwV3d{(p.x * right.x + p.y * up.x) + p.z * at.x, (p.x * right.y + p.y * up.y) + p.z * at.y,
                          (p.x * right.z + p.y * up.z) + p.z * at.z};
    }

    int32_t inBatch = 0;
    for (int32_t k = 0; k < n; ++k) {
        SnowFlake& flake = SnowFlakesArray[k];
        MoveFlake(flake, *ms_fTimeStep, drift, SnowBox);
        SnowMat.m.pos = RwV3d{flake.x, flake.y, flake.z};
        if (!draw) continue;

        // A flake's square lies in a plane parallel to the camera's: with its
        // centre not in front, no part of it can be seen.
        const float ahead = ((flake.x - camera.x) * up.x + (flake.y - camera.y) * up.y) + (flake.z - camera.z) * up.z;
        if (ahead <= 0.0f) continue;

        RxObjSpace3DVertex* out = batchVertices + inBatch * 6;
        if (inBatch >= preparedFlakes) {
            // The normal, colour, u and v never change once the template
            // exists: each slot takes them once.
            for (int v = 0; v < 6; ++v) out[v] = flakeTemplate[v];
            preparedFlakes = inBatch + 1;
        }
        for (int v = 0; v < 6; ++v) {
            out[v].objVertex = RwV3d{offset[v].x + flake.x, offset[v].y + flake.y, offset[v].z + flake.z};
        }
        if (++inBatch == perBatch) {
            DrawBatch(inBatch);
            inBatch = 0;
        }
    }
    if (inBatch > 0) DrawBatch(inBatch);
}
