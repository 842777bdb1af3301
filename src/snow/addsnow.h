// One frame of snow: the look, intensity, gates, box, count, seeding, render
// states, then the frame's flakes (Snow x those in use) moved, wrapped and
// drawn, then the render states set back.  [render thread], from
// HookOf_RenderRainStreaks
#pragma once

void AddSnow();
