// The stand-in game's world: a sky, a paved ground and a few buildings, drawn
// by the game itself before RenderRainStreaks, and the path its camera walks.
//
//   ground     z = 0, 1200 x 1200 world units, a paving stone per unit
//   buildings  boxes standing on the ground, lit by a low sun
//   path       a circle of radius 28 units around the origin, eye 2.2 units
//              above the ground, 0.0015 radians per unit of time step,
//              looking at (0, 0, 1.5)
#pragma once

#include <cstddef>

#include "vardsnow/platform/game.h"
#include "renderer.h"
#include "testbed_game.h"

using SceneBox = TestbedBox;

const SceneBox* SceneBoxes(size_t* count);

// Sky colours by height above the horizon; the horizon's is also the fog's.
void PaintSky(SoftRenderer& renderer, const RwMatrixTag& camera);
void DrawScene(SoftRenderer& renderer);
// Edge antialiasing along the buildings' outlines, once the scene is flushed
// and before the snow: the world's hard edges softened, the flakes' pixels
// never touched.
void SmoothOutlines(SoftRenderer& renderer);

// Camera matrix rows right, forward, up (world z up) and position.
void CameraLookingAt(const RwV3d& eye, const RwV3d& target, RwMatrixTag& out);
void CameraOnPath(float t, RwMatrixTag& out);
