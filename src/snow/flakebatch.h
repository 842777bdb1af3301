// Many flakes per immediate-mode batch, when SnowFlakesPerBatch asks for it.
//
// Each flake is placed in world space by the plug-in, the camera matrix's
// orientation applied to the six template vertices, and up to `perBatch`
// flakes go to the game as one transform through an identity matrix, one
// indexed draw and one end. The flakes are added onto the picture (one/one,
// no depth write), so the order of the flakes does not change the sum; the
// rendering test holds the batched picture to the per-flake one within a
// stated share of pixels (rounding in the game's own transform differs).
// The largest batch, kMaxFlakesPerBatch, is in vardsnow/snow.h.
#pragma once

#include <cstdint>

#include "snow/framestate.h"

// Moves flakes 0 to frame.count - 1 exactly as the per-flake drawing does,
// sets SnowMat's pos once, after them, to the last one moved, and with
// frame.draw puts every one in front of the camera into batches of up to
// `perBatch` (1 to kMaxFlakesPerBatch) flakes.  [render thread], from AddSnow
void MoveAndDrawBatched(const SnowFrame& frame, int32_t perBatch);
