// A module made for another game: a careful host refuses it.
#include "vardsnow/module.h"

extern "C" ModInfo* __GetModInfo() {
    static ModInfo record("test.othergame", "Other game", "1.0", "test");
    return &record;
}
extern "C" const char* __INeedASpecificGame() { return "com.example.othergame"; }
extern "C" void OnModLoad() {}
