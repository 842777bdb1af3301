// A module that ends the game process on purpose while it looks like a
// normal end: TEST_EXIT=load:STATUS calls exit(STATUS) in OnModLoad;
// TEST_EXIT=frame3:STATUS calls _exit(STATUS) in frame 3 (on the first
// RwIm3DEnd of that frame, 1500 flakes a frame).
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "end_hook.h"
#include "vardsnow/module.h"

namespace {

EndFn gameEnd = nullptr;
int calls = 0;
int status = 0;

int ExitingEnd() {
    if (++calls == 2 * 1500 + 1) _exit(status);
    return gameEnd != nullptr ? gameEnd() : 1;
}

}  // namespace

extern "C" ModInfo* __GetModInfo() {
    static ModInfo record("test.exit", "Exit", "1.0", "test");
    return &record;
}
extern "C" const char* __INeedASpecificGame() { return "com.rockstargames.gtasa"; }
extern "C" void OnModLoad() {
    const char* how = getenv("TEST_EXIT");
    if (how == nullptr) return;
    const char* colon = strchr(how, ':');
    status = colon != nullptr ? atoi(colon + 1) : 0;
    if (strncmp(how, "load:", 5) == 0) exit(status);
    gameEnd = TakeOverRwIm3DEnd(ExitingEnd);
}
