// A module that crashes the game on purpose, in frame 4: it takes over the
// RwIm3DEnd that VardSnow calls (an exported game-item variable) and dies of
// SIGSEGV on the 3 x 1500 + 1-th call, as a wild write would, past any
// handler a sanitizer installed.
#include <dlfcn.h>

#include <csignal>
#include <cstdint>

#include "vardsnow/module.h"

namespace {

int (*gameEnd)() = nullptr;
int calls = 0;

int CrashingEnd() {
    if (++calls == 3 * 1500 + 1) {
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    }
    return gameEnd != nullptr ? gameEnd() : 1;
}

}  // namespace

extern "C" ModInfo* __GetModInfo() {
    static ModInfo record("test.crash", "Crash", "1.0", "test");
    return &record;
}
extern "C" const char* __INeedASpecificGame() { return "com.rockstargames.gtasa"; }
extern "C" void OnModLoad() {
    void* vardsnow = dlopen("libVardSnowMobile.so", RTLD_NOW | RTLD_NOLOAD);
    auto* end = vardsnow != nullptr ? static_cast<int (**)()>(dlsym(vardsnow, "RwIm3DEnd")) : nullptr;
    if (end == nullptr) return;
    gameEnd = *end;
    *end = CrashingEnd;
}
