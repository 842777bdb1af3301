// "Snow Density" and "Draw Snow" on page 2 of the game's settings screen.
//
//   level 0  "FED_FXL"  20 % of the store      level 2  "FED_FXH"  70 %
//   level 1  "FED_FXM"  40 %                   level 3  "FED_FXV"  all of it
//
// The level is kept by the host under "SNWDNS"; "Draw Snow" is not kept.
#pragma once

#include "plugin/export.h"
#include "settings/tolvane.h"

extern "C" {
extern VARDSNOW_EXPORT TolvaneInterface* tolvane;

// Settings callbacks; they may come from another thread than rendering.
VARDSNOW_EXPORT void OnSnowDensityChanged(int oldValue, int newValue, void* userData);
VARDSNOW_EXPORT void OnSnowVisibilityChanged(int oldValue, int newValue, void* userData);
}

// Flakes in use for a density level 0 to 3.
int DensityFlakeCount(int level);

// Start-up step run from OnModLoad: finds the component and, when present,
// restores the stored level and adds both entries.
void StartSnowSettings();
