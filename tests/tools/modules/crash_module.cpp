// A module that crashes the game on purpose, in frame 4: it takes over the
// RwIm3DEnd that VardSnow calls (an exported game-item variable) and dies of
// SIGSEGV on the 3 x 1500 + 1-th call, as a wild write would, past any
// handler a sanitizer installed.
#include <csignal>
#include <cstdint>

#include "end_hook.h"
#include "vardsnow/module.h"

namespace {

EndFn gameEnd = nullptr;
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
extern "C" void OnModLoad() { gameEnd = TakeOverRwIm3DEnd(CrashingEnd); }
