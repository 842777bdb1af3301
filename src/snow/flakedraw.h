// Drawing flakes through the game's RenderWare immediate-mode 3D calls, one
// flake per batch (the default; flakebatch.h puts many into one).
//
// Each flake is a square of 0.14 x 0.14 world units (two triangles, six
// vertices) in the plane of the camera matrix's right and at vectors, added
// onto the picture (source one, destination one), depth-tested but never
// written to depth. One transform, one indexed draw and one end per flake.
#pragma once

#include "snow/framestate.h"
#include "vardsnow/platform/game.h"

inline constexpr float kFlakeHalfSize = 0.07f;  // world units, bits 0x3D8F5C29

// Fills the six template vertices, every one with colour `color`.
void BuildSnowVertexTemplate(RxObjSpace3DVertex (&vertices)[6], uint32_t color);

// Builds keptSnow's flake template once, with the colour rwRgbaWhite holds
// then, under the compiler's thread-safe one-time initialisation.
//   [render thread], from AddSnow
void EnsureFlakeTemplate();

// The seven render states before the flakes and the six after them.
//   [render thread], from AddSnow
void SetFlakeRenderStates();
void ResetRenderStatesAfterFlakes();

// Moves flakes 0 to frame.count - 1 in order, and with frame.draw draws each
// one after its move: SnowMat's pos set to the flake (also without
// frame.draw), then the game's transform of the template through &SnowMat;
// a flake whose transform fails is not drawn.
//   [render thread], from AddSnow
void MoveAndDrawEach(const SnowFrame& frame);
