// A module that writes MaxSnowFlakes after VardSnow's start-up, as the
// header warns against: TEST_MAX_FLAKES (default 50000000).
#include <cstdlib>

#include "vardsnow/module.h"
#include "vardsnow/snow.h"

extern "C" ModInfo* __GetModInfo() {
    static ModInfo record("test.maxflakes", "MaxFlakes", "1.0", "test");
    return &record;
}
extern "C" const char* __INeedASpecificGame() { return "com.rockstargames.gtasa"; }
extern "C" void OnModLoad() {
    const char* count = getenv("TEST_MAX_FLAKES");
    MaxSnowFlakes = count != nullptr ? atoi(count) : 50000000;
}
