// The plug-in's entry points, called by the host, and the static initialiser
// (startup.cpp) that runs before any of them.
//
//   [load]         the ModInfo record, `zorv`, the snow state's computed start values
//   any time       __GetModInfo(), __INeedASpecificGame()
//   [OnModLoad]    once, before the game initialises: hooks, game items,
//                  settings, flake store
//
// The plug-in never dereferences what the host or the game failed to hand
// over: it writes one error line naming what is missing and stays inert, and
// the game runs on unchanged.
#pragma once

#include <cstdint>

#include "vardsnow/module.h"  // the entry points: [any module, any time] and [OnModLoad]
#include "vardsnow/platform/export.h"

extern "C" {
extern VARDSNOW_EXPORT uintptr_t pGTASA;  // = 0; load base of libGTASA.so  [OnModLoad]
extern VARDSNOW_EXPORT void* hGTASA;      // = null; its dynamic-loader handle  [OnModLoad]
}
