// The stand-in mod-loader host, libZorv.so, for running the real plug-in on a
// PC. Besides GetInterface, which is all a plug-in sees, it offers what a test
// or a tool needs to drive it.
#pragma once

#include <cstdint>

#include "vardsnow/platform/modinfo.h"

extern "C" {
// Interface registry: "ZorvInterface", "ZorvConfig", and whatever a loaded
// component registers; a registered name (even with null) stands in for a
// built-in one. Null for an unknown name.
void* GetInterface(const char* name);
void ZorvRegisterInterface(const char* name, void* object);

// Where int settings and config stores live. Default: $ZORV_STATE_DIR, else
// $XDG_STATE_HOME/vardsnow-testbed, else ~/.local/state/vardsnow-testbed.
void ZorvSetStateDir(const char* dir);
const char* ZorvStateDir();
// The INI file holding the int settings.
const char* ZorvSettingsFile();
// The int setting kept under `key`; false when none is.
bool ZorvStoredInt(const char* key, int32_t* value);

struct ZorvPlugin {
    void* handle;
    ModInfo* info;
    const char* game;  // what __INeedASpecificGame answered
};

// Loads a plug-in as a careful host does: dlopen, __GetModInfo,
// __INeedASpecificGame, then OnModLoad. False, with the reason in
// ZorvLastError(), when the library or an entry point is missing, when an
// entry point is not the module's own (found in a library it needs), or
// when it names another game than com.rockstargames.gtasa, or when the file
// is loaded already (under this name or another). A module that
// needs libVardSnowMobile.so while VardSnow was not loaded as a plug-in
// before it gets a warning that names the load order.
bool ZorvLoadPlugin(const char* path, ZorvPlugin* out);

// The last error line the host wrote (also on stderr), "" if none.
const char* ZorvLastError();
// Count of error lines written so far.
int ZorvErrorCount();
}
