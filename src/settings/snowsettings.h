// "Snow Density" and "Draw Snow" on page 2 of the game's settings screen.
//
//   level 0  "FED_FXL"  20 % of MaxSnowFlakes   level 2  "FED_FXH"  70 %
//   level 1  "FED_FXM"  40 %                    level 3  "FED_FXV"  all of it
//
// The level is kept by the host under "SNWDNS"; "Draw Snow" is not kept. The
// density's title, key and counts are vardsnow/snow.h's (VardSnowDensityFlakes).
#pragma once

#include "vardsnow/platform/export.h"
#include "vardsnow/platform/tolvane.h"

extern "C" {
extern VARDSNOW_EXPORT TolvaneInterface* tolvane;  // = null; the settings component, if offered  [OnModLoad]

// The entries' callbacks: (old value, new value, user data), only the new
// value read, clamped to the entry's range.  [settings thread, atomic]
VARDSNOW_EXPORT void OnSnowDensityChanged(int oldValue, int newValue, void* userData);     // level 0..3 -> CurrentSnowFlakes, stored
VARDSNOW_EXPORT void OnSnowVisibilityChanged(int oldValue, int newValue, void* userData);  // 0 off, else on -> SnowVisible
}

// Finds the component and, when present, restores the stored level and adds
// both entries.  [OnModLoad]
void StartSnowSettings();
