// The plug-in's entry points, called by the host.
//
//   load         static initialisation: the ModInfo record, `zorv`, the snow
//                state's computed start values
//   any time     __GetModInfo(), __INeedASpecificGame()
//   once         OnModLoad(), before the game initialises: hooks, game
//                items, settings, flake store
//
// The plug-in never dereferences what the host or the game failed to hand
// over: it writes one error line naming what is missing and stays inert, and
// the game runs on unchanged.
#pragma once

#include "plugin/export.h"
#include "plugin/host.h"
#include "plugin/modinfo.h"

extern "C" {
extern VARDSNOW_EXPORT ZorvInterface* zorv;

VARDSNOW_EXPORT ModInfo* __GetModInfo();
VARDSNOW_EXPORT const char* __INeedASpecificGame();
VARDSNOW_EXPORT void OnModLoad();
}
