// Reaching the mod-loader host: its main interface, and any other interface
// through the host library's GetInterface. Start-up, settings and config use
// this; it uses nothing of theirs.
#pragma once

#include "vardsnow/platform/export.h"
#include "vardsnow/platform/host.h"

// The host's main interface, "ZorvInterface"; null if the host offered none.
//   [load] set by the static initialiser; read-only afterwards
extern "C" VARDSNOW_EXPORT ZorvInterface* zorv;

// Opens libZorv.so (never closed) and asks its GetInterface for `name`.
// Null when the library, its GetInterface or the interface is missing; with
// `reportMissing` the reason goes to the log as one error line.
//   [load] [OnModLoad] [any module, any time] (a module's own Config calls it)
void* FindHostInterface(const char* name, bool reportMissing);
