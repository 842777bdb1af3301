#include "snow/addsnow.h"

#include <cstring>

#include "snow/flakebatch.h"
#include "snow/flakedraw.h"
#include "snow/flakefield.h"
#include "snow/framestate.h"
#include "snow/gameitems.h"
#include "snow/intensity.h"
#include "snow/snowstate.h"

namespace {

// One whole copy of the look a frame: the newest record set, however busy
// the writers are.
void TakeLook(SnowFrame& frame) {
    TakeAndPublishLook(keptSnow.look.copy);
    frame.look = MakeFrameLook(keptSnow.look.copy);
    if (frame.look.knobs.coverFade == 0.0f) keptSnow.look.cover = 1.0f;
}

// Snow from the weather, under TargetSnow's ceiling or its fade-out rule.
void UpdateIntensity() {
    Snow = NextSnowIntensity(Snow, LoadFloat(TargetSnow), LoadFloat(TurnOffTime), InterpolationValue);
}

// No snow where the game lets no rain fall, or under water; a gate that
// holds ends the frame, and the later ones are not asked. With the look's
// cover fade the snow under cover fades out over coverFade units of time
// step instead, and back in after; the frame goes on while it is not gone.
bool StepCoverFadeAndCheckGates(SnowFrame& frame) {
    const float coverFade = frame.look.knobs.coverFade;
    if (coverFade == 0.0f) {
        if (CamNoRain()) return true;
        if (PlayerNoRain()) return true;
        return *UnderWaterness > 0.0f;
    }
    const bool covered = CamNoRain() || PlayerNoRain();
    float& c = keptSnow.look.cover;
    const float ts = *ms_fTimeStep;
    if (ts > 0.0f) c = ClampUnit(covered ? c - ts / coverFade : c + ts / coverFade);
    if (covered && !(c > 0.0f)) return true;
    frame.cover = c;
    return *UnderWaterness > 0.0f;
}

// The wind of this frame: the gust's time advances by the frame's first
// time step, and g scales both components. A time step that is not finite,
// not above 0 or above 1000 (a stalled or broken frame) leaves the time as
// it is, so that no frame can make g NaN for good.
void SetMotion(SnowFrame& frame) {
    const VardSnowLook& k = frame.look.knobs;
    FlakeMotion& m = frame.motion;
    m.windXOn = k.windX != 0.0f;
    m.windYOn = k.windY != 0.0f;
    m.fallSpread = k.fallSpread;
    float g = 1.0f;
    if (k.gust != 0.0f) {
        const float ts = *ms_fTimeStep;
        if (ts > 0.0f && ts <= kLongestGustStep) keptSnow.look.gustTime = keptSnow.look.gustTime + static_cast<double>(ts);
        g = GustFactor(keptSnow.look.gustTime, k.gust);
    }
    m.windX = k.windX * g;
    m.windY = k.windY * g;
}

// The box around the camera, or ahead of it with the look's field knobs,
// published before any flake moves.
void PublishSnowBox(SnowFrame& frame) {
    const VardSnowLook& k = frame.look.knobs;
    const CMatrix* const matrix = TheCamera->matrix;
    frame.field = ComputeFieldBox(CameraPosition(*TheCamera), matrix != nullptr ? &matrix->m.up : nullptr,
                                  k.fieldScale, k.fieldAhead, k.fieldLift);
    memcpy(SnowBox, frame.field.face, sizeof SnowBox);
}

// Whatever other modules wrote into the exported counts, never more flakes
// than the store holds.
int32_t CountDrawn() {
    return VardSnowDrawnFlakes(Snow, LoadCurrentSnowFlakes(), static_cast<int32_t>(keptSnow.capacity));
}

// On the first frame past the gates whose box is not far out, every flake of
// the store, whatever the frame's count.
void SeedOnce(const SnowFrame& frame) {
    if (FlagIsSet(SnowFlakesInitialised)) return;
    SnowFlakesInitialised = true;
    SeedFlakes(SnowFlakesArray, keptSnow.capacity, frame.field.face);
    keptSnow.placedIn = frame.field;
}

// Before a frame moves flakes: a box whose half extents changed (the look's
// fieldScale, or the look set or cleared) takes the flakes this frame moves
// along, so that a field that grows is spread over it, not heaped where the
// small box was. Flakes past the frame's count are left alone, as the frame
// leaves them; the wrap brings them in when they are next moved. Seeded
// once, the field is never placed again.
void FitFieldToBox(const SnowFrame& frame) {
    // No box yet: another module marked the field seeded before VardSnow did.
    const bool known = keptSnow.placedIn.stepXY > 0.0f;
    if (known && FieldBoxResized(keptSnow.placedIn, frame.field)) {
        MapOntoBox(SnowFlakesArray, static_cast<uint32_t>(frame.count), keptSnow.placedIn, frame.field);
    }
    keptSnow.placedIn = frame.field;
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
    SnowFrame frame{};
    frame.cover = 1.0f;
    TakeLook(frame);
    UpdateIntensity();
    if (StepCoverFadeAndCheckGates(frame)) return;

    if (frame.look.motion || frame.look.knobs.gust != 0.0f) SetMotion(frame);
    if (frame.look.knobs.fallSpread != 0.0f || frame.look.knobs.sizeSpread != 0.0f) {
        UpdateLookFactors(frame.look.knobs, keptSnow.capacity);
        if (frame.look.knobs.fallSpread != 0.0f) frame.motion.fallFactors = keptSnow.look.factors.fall;
    }
    PublishSnowBox(frame);
    // A box this far out (a broken or runaway camera) would leave every
    // flake on the coarse grid of the floats there (1/8 unit at 2^20, whole
    // units from 2^23) that no later frame could undo: the field stays as it
    // is until an ordinary frame comes.
    if (!FieldBoxIsNear(frame.field)) return;
    frame.count = CountDrawn();
    SeedOnce(frame);
    SetFlakeRenderStates();
    if (!CopyCameraMatrix(frame)) frame.count = 0;
    if (frame.count > 0) {
        FitFieldToBox(frame);
        EnsureFlakeTemplate();
    }
    frame.draw = keptSnow.drawable;

    // Read once a frame; another module may change it between frames. The
    // look's sizes and fades need each flake's own vertices: batches.
    const int32_t asSet = LoadFlakesPerBatch();
    const int32_t perBatch = VardSnowFlakesPerBatchInForce(asSet, frame.look.perVertex);
    if (perBatch >= 1) {
        MoveAndDrawBatched(frame, BatchSize{perBatch, asSet < 1, asSet});
    } else {
        MoveAndDrawEach(frame);
    }
    ResetRenderStatesAfterFlakes();
}
