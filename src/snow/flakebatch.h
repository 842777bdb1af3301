// Many flakes per immediate-mode batch, when SnowFlakesPerBatch asks for it
// or the look's sizes and fades need it.
//
// Each flake is placed in world space by the plug-in, the camera matrix's
// orientation applied to the six template vertices, and up to `perBatch`
// flakes go to the game as one transform through an identity matrix, one
// indexed draw and one end. The flakes are added onto the picture (one/one,
// no depth write), so the order of the flakes does not change the sum;
// FlakeBatches.ThePictureIsThePerFlakeOne (tests/process/batch_test.cpp)
// holds the batched picture to the per-flake one, at most 0.5 % of the
// pixels differing (the game transforms the two paths in different orders).
// The largest batch, kMaxFlakesPerBatch, is in vardsnow/snow.h.
#pragma once

#include <cstdint>

#include "snow/framestate.h"

// The batch size in force, and where it came from, for the log.
struct BatchSize {
    int32_t flakes;  // 1 to kMaxFlakesPerBatch; anything else counts as kMaxFlakesPerBatch
    bool fromLook;   // the look's sizes or fades forced it, SnowFlakesPerBatch being below 1
    int32_t asSet;   // SnowFlakesPerBatch as read this frame
};

// Moves flakes 0 to frame.count - 1 exactly as the per-flake drawing does,
// sets SnowMat's pos once, after them, to the last one moved, and with
// frame.draw puts each one in front of the camera that no fade put out into
// batches of up to size.flakes flakes, or fewer while the engine's refusals
// hold the ceiling (framestate.h) below it.  [render thread], from AddSnow
void MoveAndDrawBatched(const SnowFrame& frame, BatchSize size);
