// A module that sets VardSnow's exported values as another module might:
// more flakes than the store holds, its own batch size, a colour; and, with
// TEST_TARGET_SNOW, that ceiling of the intensity.
#include <cstdlib>

#include "vardsnow/module.h"
#include "vardsnow/snow.h"

extern "C" ModInfo* __GetModInfo() {
    static ModInfo record("test.setter", "Setter", "1.0", "test");
    return &record;
}
extern "C" const char* __INeedASpecificGame() { return "com.rockstargames.gtasa"; }
extern "C" void OnModLoad() {
    CurrentSnowFlakes = 100000;
    SnowFlakesPerBatch = 64;
    rwRgbaWhite = 0xFF0080FFu;
    if (const char* target = getenv("TEST_TARGET_SNOW")) TargetSnow = static_cast<float>(atof(target));
}
