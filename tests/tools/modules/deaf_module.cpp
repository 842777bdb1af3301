// A module that ignores INT, TERM and HUP in the game process.
#include <csignal>

#include "vardsnow/module.h"

extern "C" ModInfo* __GetModInfo() {
    static ModInfo record("test.deaf", "Deaf", "1.0", "test");
    return &record;
}
extern "C" const char* __INeedASpecificGame() { return "com.rockstargames.gtasa"; }
extern "C" void OnModLoad() {
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
}
