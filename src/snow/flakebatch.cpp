#include "snow/flakebatch.h"

#include "snow/flakefield.h"
#include "snow/gameitems.h"

namespace {

// The flakes are already in world space.
RwMatrixTag identity = {{1.0f, 0.0f, 0.0f}, 0, {0.0f, 1.0f, 0.0f}, 0, {0.0f, 0.0f, 1.0f}, 0, {0.0f, 0.0f, 0.0f}, 0};

// One transform, one indexed draw, one end, for `flakes` flakes; a batch
// whose transform fails is not drawn.
void DrawBatch(FlakeBatchBuffers& batch, int32_t flakes) {
    const auto vertices = static_cast<uint32_t>(flakes * 6);
    if (RwIm3DTransform(batch.vertices, vertices, &identity, rwIM3D_VERTEXUV) == nullptr) return;
    RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, batch.order, static_cast<int32_t>(vertices));
    RwIm3DEnd();
}

}  // namespace

void MoveAndDrawBatched(const SnowFrame& frame, int32_t perBatch) {
    FlakeBatchBuffers& batch = snowFrame.batch;
    if (!batch.orderBuilt) {
        for (int32_t k = 0; k < kBatchVertices; ++k) batch.order[k] = static_cast<uint16_t>(k);
        batch.orderBuilt = true;
    }

    // In this z-up world the matrix's `up` field is the viewing direction and
    // `at` is up (see RwMatrixTag).
    const RwV3d camera = frame.camera.pos;
    const RwV3d right = frame.camera.right, up = frame.camera.up, at = frame.camera.at;
    // Each corner's offset from its flake, ((x * right + y * up) + z * at)
    // per component in that order: the same for every flake of the frame.
    RwV3d offset[6];
    for (int v = 0; v < 6; ++v) {
        const RwV3d& p = snowFrame.flakeTemplate[v].objVertex;
        offset[v] = RwV3d{(p.x * right.x + p.y * up.x) + p.z * at.x, (p.x * right.y + p.y * up.y) + p.z * at.y,
                          (p.x * right.z + p.y * up.z) + p.z * at.z};
    }

    int32_t inBatch = 0;
    for (int32_t k = 0; k < frame.count; ++k) {
        SnowFlake& flake = SnowFlakesArray[k];
        MoveFlake(flake, *ms_fTimeStep, snowFrame.drift, frame.box);
        // Held in locals: the vertex stores below could alias the flake, and
        // the compiler would load it again for every vertex.
        const float x = flake.x, y = flake.y, z = flake.z;
        SnowMat.m.pos = RwV3d{x, y, z};
        if (!frame.draw) continue;

        // A flake's square lies in a plane parallel to the camera's: with its
        // centre not in front, no part of it can be seen.
        const float ahead = ((x - camera.x) * up.x + (y - camera.y) * up.y) + (z - camera.z) * up.z;
        if (ahead <= 0.0f) continue;

        RxObjSpace3DVertex* out = batch.vertices + inBatch * 6;
        if (inBatch >= batch.preparedFlakes) {
            // The normal, colour, u and v never change once the template
            // exists: each slot takes them once.
            for (int v = 0; v < 6; ++v) out[v] = snowFrame.flakeTemplate[v];
            batch.preparedFlakes = inBatch + 1;
        }
        for (int v = 0; v < 6; ++v) out[v].objVertex = RwV3d{offset[v].x + x, offset[v].y + y, offset[v].z + z};
        if (++inBatch == perBatch) {
            DrawBatch(batch, inBatch);
            inBatch = 0;
        }
    }
    if (inBatch > 0) DrawBatch(batch, inBatch);
}
