// A module that needs VardSnow and defines no OnModLoad of its own: looked
// up through its handle, the name is VardSnow's. A careful host refuses it.
#include "vardsnow/module.h"
#include "vardsnow/snow.h"

extern "C" ModInfo* __GetModInfo() {
    static ModInfo record("test.borrower", "Borrower", "1.0", "test");
    return &record;
}
extern "C" const char* __INeedASpecificGame() { return "com.rockstargames.gtasa"; }
// Uses VardSnow, so that the link keeps it as a needed library.
extern "C" int32_t BorrowerReadsTheStoreSize() { return MaxSnowFlakes; }
