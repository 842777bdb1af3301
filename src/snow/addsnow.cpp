#include "snow/addsnow.h"

#include <algorithm>
#include <cstring>

#include "snow/gameitems.h"
#include "snow/flakebatch.h"
#include "snow/flakedraw.h"
#include "snow/flakefield.h"
#include "snow/intensity.h"
#include "snow/snowstate.h"

void AddSnow() {
    static FlakeDrift drift;
    static RxObjSpace3DVertex snowVertexBuffer[6];
    static uint16_t snowRenderOrder[6] = {0, 1, 2, 3, 4, 5};

    Snow = NextSnowIntensity(Snow, TargetSnow, TurnOffTime, InterpolationValue);

    if (CamNoRain()) return;
    if (PlayerNoRain()) return;
    if (*UnderWaterness > 0.0f) return;

    CMatrix* const cameraMatrix = TheCamera->matrix;
    ComputeSnowBox(CameraPosition(*TheCamera), SnowBox);

    // Whatever other modules wrote into the exported counts, never more
    // flakes than the store holds.
    int32_t n = DrawnFlakeCount(Snow, LoadCurrentSnowFlakes());
    n = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(n), snowFlakeCapacity));

    if (!FlagIsSet(SnowFlakesInitialised)) {
        SnowFlakesInitialised = true;
        SeedFlakes(SnowFlakesArray, snowFlakeCapacity, SnowBox);
    }

    SetFlakeRenderStates();
    // A camera without a matrix gives the flakes no orientation: this frame
    // moves and draws none of them.
    if (cameraMatrix != nullptr) {
        memcpy(&SnowMat, cameraMatrix, sizeof SnowMat);
    } else {
        n = 0;
    }

    if (n > 0) {
        // Built once, with the colour of that moment, under the compiler's
        // thread-safe one-time initialisation.
        static const bool templateBuilt = (BuildSnowVertexTemplate(snowVertexBuffer, rwRgbaWhite), true);
        (void)templateBuilt;
    }

    const bool draw = snowFlakesDrawable;
    // Read once a frame; another module may change it between frames.
    const int32_t perBatch = std::min(LoadFlakesPerBatch(), kMaxFlakesPerBatch);
    if (perBatch >= 1) {
        MoveAndDrawBatched(n, perBatch, draw, drift, snowVertexBuffer);
        ResetRenderStatesAfterFlakes();
        return;
    }
    for (int32_t k = 0; k < n; ++k) {
        SnowFlake& flake = SnowFlakesArray[k];
        MoveFlake(flake, *ms_fTimeStep, drift, SnowBox);
        SnowMat.m.pos = RwV3d{flake.x, flake.y, flake.z};
        if (draw && RwIm3DTransform(snowVertexBuffer, 6, &SnowMat.m, rwIM3D_VERTEXUV) != nullptr) {
            RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, snowRenderOrder, 6);
            RwIm3DEnd();
        }
    }

    ResetRenderStatesAfterFlakes();
}
