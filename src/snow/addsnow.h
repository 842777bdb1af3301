// One frame of snow: intensity, gates, box, count, seeding, render states,
// then each flake in use moved, wrapped and drawn, then the render states
// set back.  [render thread], from HookOf_RenderRainStreaks
#pragma once

void AddSnow();
