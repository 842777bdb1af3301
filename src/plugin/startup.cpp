#include "plugin/startup.h"

#include <new>

#include "host/lookup.h"
#include "vardsnow/logger.h"
#include "settings/snowsettings.h"
#include "snow/flakestore.h"
#include "snow/gameitems.h"
#include "snow/hooks.h"
#include "snow/snowstate.h"

#ifndef VARDSNOW_GAME_PACKAGE
#error "VARDSNOW_GAME_PACKAGE names the game's Android package; the build sets it"
#endif

namespace {

// Zero-filled static storage for the one record, built in place at load;
// `modinfo` points here before any code runs.
alignas(ModInfo) unsigned char modInfoStorage[sizeof(ModInfo)];

constexpr const char* kGameLibrary = "libGTASA.so";

struct StaticInitialisation {
    StaticInitialisation() {
        new (modInfoStorage) ModInfo("net.halvek.tornby.vardsnow", "VardSnow", "1.0", "Halvek & Tornby");
        zorv = static_cast<ZorvInterface*>(FindHostInterface("ZorvInterface", true));
        InitSnowState();
    }
};

// The library's one static initialiser; every other global is constant-
// initialised (exports.one_static_initialiser holds the library to that).
StaticInitialisation staticInitialisation;

bool started = false;

}  // namespace

ModInfo* modinfo = reinterpret_cast<ModInfo*>(modInfoStorage);
uintptr_t pGTASA = 0;
void* hGTASA = nullptr;

ModInfo* __GetModInfo() { return modinfo; }

const char* __INeedASpecificGame() { return VARDSNOW_GAME_PACKAGE; }

void OnModLoad() {
    if (started) return;  // the host calls it once; a second call changes nothing
    started = true;

    logger->SetTag("VardSnowMobile");
    if (zorv == nullptr) return;  // said at load, when the host was asked

    pGTASA = zorv->LibraryBase(kGameLibrary);
    hGTASA = zorv->LibraryHandle(kGameLibrary);
    if (pGTASA == 0 || hGTASA == nullptr) {
        logger->Error("%s is not loaded: snow stays off", kGameLibrary);
        return;
    }

    // A refused hook would leave half the snow's code in the game: say so
    // once and start nothing more.
    if (!zorv->InstallHook(pGTASA + kGameInit2Offset, reinterpret_cast<void*>(&HookOf_GameInit2),
                           reinterpret_cast<void**>(&GameInit2))) {
        logger->Error("the host refused the hook on GameInit2: snow stays off");
        return;
    }
    if (!zorv->InstallHook(pGTASA + kRenderRainStreaksOffset, reinterpret_cast<void*>(&HookOf_RenderRainStreaks),
                           reinterpret_cast<void**>(&RenderRainStreaks))) {
        logger->Error("the host refused the hook on RenderRainStreaks: snow stays off");
        return;
    }

    if (!ResolveGameItems(*zorv, hGTASA)) return;

    StartSnowSettings();

    StartFlakeStore();
}
