// What any module for the mod-loader host (libZorv.so) needs, VardSnow's own
// included: the identity record, the entry points, and the host's lookup.
//
//   static ModInfo* record = new ModInfo("com.me.mymod", "My mod", "1.2", "Me");
//   extern "C" ModInfo* __GetModInfo() { return record; }
//   extern "C" const char* __INeedASpecificGame() { return "com.rockstargames.gtasa"; }
//   extern "C" void OnModLoad() { ... }
//
// Entry points. The host finds each by its unmangled name in your library
// and calls it on its own thread: __GetModInfo and __INeedASpecificGame at
// any time after loading, OnModLoad once, before the game initialises.
// Define all three yourself: the host looks each name up through your
// library, and a name you lack would be found in a library you depend on
// (VardSnow's own __INeedASpecificGame, say).
//
// Load order. A module that uses VardSnow needs libVardSnowMobile.so when it
// loads, so the host loads VardSnow first and calls each module's OnModLoad
// right after loading it. In your OnModLoad, once VardSnow's has run:
// SnowFlakesArray is non-null when the flake store exists (it stays null if
// the store could not be allocated), and every exported variable holds its
// start-up value (vardsnow/snow.h says which values a module may set before
// VardSnow starts, and which start-up replaces).
//
// The host's interfaces. libZorv.so exports `void* GetInterface(const char*
// name)`: open "libZorv.so" with dlopen(..., RTLD_NOW) (never with a null
// handle on 32-bit bionic), find "GetInterface" with dlsym, then ask for
// "ZorvInterface" (the host object, vardsnow/platform/host.h), "ZorvConfig"
// (config stores, vardsnow/platform/zorvconfig.h, which Config uses for you)
// or "Tolvane" (the settings component, vardsnow/platform/tolvane.h).
//
// The stb_sprintf formatter. libVardSnowMobile.so exports stb's entry points
// under their own names (stbsp_sprintf, stbsp_snprintf, stbsp_vsprintf,
// stbsp_vsnprintf, stbsp_vsprintfcb, stbsp_set_separators): include stb's
// own <stb/stb_sprintf.h> without STB_SPRINTF_IMPLEMENTATION and link
// VardSnow::VardSnowMobile.
#pragma once

#include "vardsnow/platform/export.h"
#include "vardsnow/platform/host.h"     // ZorvInterface, GetInterfaceFn, kZorvHostLibrary, kZorvGetInterface
#include "vardsnow/platform/modinfo.h"  // ModInfo, the 176-byte identity record, and its constructor

extern "C" {
VARDSNOW_EXPORT ModInfo* __GetModInfo();             // the module's record; the same pointer every call
VARDSNOW_EXPORT const char* __INeedASpecificGame();  // Android package name of the game it is made for
VARDSNOW_EXPORT void OnModLoad();                    // start-up, once, before the game initialises

// = VardSnow's own record, complete from [load] on; never changes.  [any module, read only]
extern VARDSNOW_EXPORT ModInfo* modinfo;
}
