// Many flakes per immediate-mode batch, when SnowFlakesPerBatch asks for it.
//
// Each flake is placed in world space by the plug-in, the camera matrix's
// orientation applied to the six template vertices, and up to `perBatch`
// flakes go to the game as one transform through an identity matrix, one
// indexed draw and one end. The flakes are added onto the picture (one/one,
// no depth write), and a saturating sum does not depend on order, so the
// picture is the per-flake one; only the number of game calls changes.
// The largest batch, kMaxFlakesPerBatch, is in vardsnow/snow.h.
#pragma once

#include <cstdint>

#include "snow/flakefield.h"
#include "vardsnow/platform/game.h"
#include "vardsnow/snow.h"

// Moves flakes 0 to n - 1 exactly as the per-flake drawing does (SnowMat's
// pos set to each in turn), and with `draw` puts every one in front of the
// camera into batches of up to `perBatch` (1 to kMaxFlakesPerBatch) flakes.
//   [render thread], from AddSnow
void MoveAndDrawBatched(int32_t n, int32_t perBatch, bool draw, FlakeDrift& drift,
                        const RxObjSpace3DVertex (&flakeTemplate)[6]);
