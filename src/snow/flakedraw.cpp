/*
 * Moves the flakes and draws each as its own immediate-mode batch from one shared six-vertex
 * template. Only the position in SnowMat changes between flakes, so the matrix must already hold
 * the camera's orientation, and the template must be built before the first draw. The render
 * states are set before the flake loop and given fixed values after it, not the ones found
 * earlier.
 */
#include "snow/flakedraw.h"

#include <cstdint>

#include "snow/gameitems.h"
#include "snow/flakefield.h"

namespace {

void* StateValue(uintptr_t v) { return reinterpret_cast<void*>(v); }

}  // namespace

void BuildSnowVertexTemplate(RxObjSpace3DVertex (&vertices)[6], uint32_t color) {
    constexpr float h = kFlakeHalfSize;
    struct Corner {
        float x, z, u, v;
    };
    static constexpr Corner corners[6] = {
        {h, h, 1.0f, 1.0f},  {-h, h, 0.0f, 1.0f},  {-h, -h, 0.0f, 0.0f},
        {h, h, 1.0f, 1.0f},  {h, -h, 1.0f, 0.0f},  {-h, -h, 0.0f, 0.0f},
    };
    for (int k = 0; k < 6; ++k) {
        vertices[k] = RxObjSpace3DVertex{{corners[k].x, 0.0f, corners[k].z}, {0.0f, 0.0f, 0.0f},
                                         color, corners[k].u, corners[k].v};
    }
}

void SetFlakeRenderStates() {
    RwRenderStateSet(rwRENDERSTATEFOGENABLE, StateValue(0));
    RwRenderStateSet(rwRENDERSTATETEXTURERASTER, SnowFlakeRaster);
    RwRenderStateSet(rwRENDERSTATEZTESTENABLE, StateValue(1));
    RwRenderStateSet(rwRENDERSTATEZWRITEENABLE, StateValue(0));
    RwRenderStateSet(rwRENDERSTATEVERTEXALPHAENABLE, StateValue(1));
    RwRenderStateSet(rwRENDERSTATESRCBLEND, StateValue(rwBLENDONE));
    RwRenderStateSet(rwRENDERSTATEDESTBLEND, StateValue(rwBLENDONE));
}

void ResetRenderStatesAfterFlakes() {
    RwRenderStateSet(rwRENDERSTATEZTESTENABLE, StateValue(1));
    RwRenderStateSet(rwRENDERSTATEZWRITEENABLE, StateValue(1));
    RwRenderStateSet(rwRENDERSTATESRCBLEND, StateValue(rwBLENDSRCALPHA));
    RwRenderStateSet(rwRENDERSTATEDESTBLEND, StateValue(rwBLENDINVSRCALPHA));
    RwRenderStateSet(rwRENDERSTATEFOGENABLE, StateValue(0));
    RwRenderStateSet(rwRENDERSTATEVERTEXALPHAENABLE, StateValue(0));
}

namespace {

template <LookMotionKind kLook>
void MoveAndDrawEachWith(const SnowFrame& frame) {
    for (int32_t k = 0; k < frame.count; ++k) {
        SnowFlake& flake = SnowFlakesArray[k];
        // The drift is shared and advances on every call, so flakes move in index order even when
        // nothing is drawn.
        MoveFlake<WrapAxis, kLook>(flake, *ms_fTimeStep, keptSnow.drift, frame.field, static_cast<uint32_t>(k),
                                   frame.motion);
        // Written whether or not the flake is drawn, so SnowMat ends at the last flake moved.
        SnowMat.m.pos = RwV3d{flake.x, flake.y, flake.z};
        if (frame.draw && RwIm3DTransform(keptSnow.flakeTemplate, 6, &SnowMat.m, rwIM3D_VERTEXUV) != nullptr) {
            RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, keptSnow.flakeOrder, 6);
            RwIm3DEnd();
        }
    }
}

}  // namespace

void MoveAndDrawEach(const SnowFrame& frame) {
    // Chosen once a frame, so the kNoLook loop tests no look knob per flake.
    if (frame.look.motion) {
        MoveAndDrawEachWith<kLookMotion>(frame);
    } else {
        MoveAndDrawEachWith<kNoLook>(frame);
    }
}

void EnsureFlakeTemplate() {
    // The comma expression yields true after building, so the static's initialiser fills the
    // template on the first call only.
    static const bool built =
        (BuildSnowVertexTemplate(keptSnow.flakeTemplate, __atomic_load_n(&rwRgbaWhite, __ATOMIC_RELAXED)), true);
    (void)built;
}
