// A module that needs a library of its own (needed_lib.cpp).
#include "vardsnow/module.h"

extern "C" int TestNeededValue();

extern "C" ModInfo* __GetModInfo() {
    static ModInfo record("test.needy", "Needy", "1.0", "test");
    return &record;
}
extern "C" const char* __INeedASpecificGame() { return "com.rockstargames.gtasa"; }
extern "C" void OnModLoad() {
    if (TestNeededValue() != 7) __builtin_trap();
}
