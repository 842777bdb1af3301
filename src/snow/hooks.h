// The two replacements placed in the game's GameInit2 and RenderRainStreaks.
// Both call the game's own routine whatever happens, so that a plug-in that
// could not start leaves the game as it was.
#pragma once

// Runs the game's GameInit2, then reads the flake texture "shad_exp".
//   [render thread], each time the game initialises
void HookOf_GameInit2();

// Runs a frame of snow while SnowVisible is set, then the game's
// RenderRainStreaks.  [render thread], once a frame
void HookOf_RenderRainStreaks();
