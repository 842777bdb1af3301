#include "snow/addsnow.h"

#include <algorithm>
#include <cstring>

#include "snow/flakebatch.h"
#include "snow/flakedraw.h"
#include "snow/flakefield.h"
#include "snow/framestate.h"
#include "snow/gameitems.h"
#include "snow/intensity.h"
#include "snow/snowstate.h"

namespace {

// Snow from the weather, under TargetSnow's ceiling or its fade-out rule.
void UpdateIntensity() {
    Snow = NextSnowIntensity(Snow, LoadFloat(TargetSnow), LoadFloat(TurnOffTime), InterpolationValue);
}

// No snow where the game lets no rain fall, or under water; a gate that
// holds ends the frame, and the later ones are not asked.
bool AGateHolds() {
    if (CamNoRain()) return true;
    if (PlayerNoRain()) return true;
    return *UnderWaterness > 0.0f;
}

// The box around the camera, published before any flake moves.
void PublishSnowBox(SnowFrame& frame) {
    ComputeSnowBox(CameraPosition(*TheCamera), frame.box);
    memcpy(SnowBox, frame.box, sizeof SnowBox);
}

// Whatever other modules wrote into the exported counts, never more flakes
// than the store holds.
int32_t CountDrawn() {
    const int32_t n = DrawnFlakeCount(Snow, LoadCurrentSnowFlakes());
    return static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(n), snowFrame.capacity));
}

// On the first frame past the gates, every flake of the store, whatever n is.
void SeedOnce(const SnowFrame& frame) {
    if (FlagIsSet(SnowFlakesInitialised)) return;
    SnowFlakesInitialised = true;
    SeedFlakes(SnowFlakesArray, snowFrame.capacity, frame.box);
}

// SnowMat becomes the camera's matrix, all 72 bytes, and the frame keeps the
// orientation it was copied with. A camera without a matrix gives the flakes
// none: false, and this frame moves and draws no flake.
bool CopyCameraMatrix(SnowFrame& frame) {
    const CMatrix* const matrix = TheCamera->matrix;
    if (matrix == nullptr) return false;
    memcpy(&SnowMat, matrix, sizeof SnowMat);
    frame.camera = SnowMat.m;
    return true;
}

}  // namespace

void AddSnow() {
    UpdateIntensity();
    if (AGateHolds()) return;

    SnowFrame frame{};
    PublishSnowBox(frame);
    frame.count = CountDrawn();
    SeedOnce(frame);
    SetFlakeRenderStates();
    if (!CopyCameraMatrix(frame)) frame.count = 0;
    if (frame.count > 0) EnsureFlakeTemplate();
    frame.draw = snowFrame.drawable;

    // Read once a frame; another module may change it between frames.
    const int32_t perBatch = std::min(LoadFlakesPerBatch(), kMaxFlakesPerBatch);
    if (perBatch >= 1) {
        MoveAndDrawBatched(frame, perBatch);
    } else {
        MoveAndDrawEach(frame);
    }
    ResetRenderStatesAfterFlakes();
}
