// The SDK's density rule against what the "Snow Density" entry sets: a tool
// that shows the entry's flakes by VardSnowDensityFlakes must get the
// entry's own count for any level the settings component hands over.
#include <gtest/gtest.h>

#include <cstdint>

#include "settings/snowsettings.h"
#include "snow/snowstate.h"
#include "vardsnow/snow.h"

namespace {

TEST(Density, TheSdkRuleIsWhatTheEntrySetsForAnyLevel) {
    const int32_t keptMax = MaxSnowFlakes, keptCurrent = CurrentSnowFlakes;
    for (const int32_t store : {0, 1, 3, 7, 2000, 16777217, INT32_MAX}) {
        MaxSnowFlakes = store;
        for (const int level : {INT32_MIN, -1, 0, 1, 2, 3, 4, 7, INT32_MAX}) {
            OnSnowDensityChanged(2, level, nullptr);  // no host here: nothing is stored
            EXPECT_EQ(VardSnowDensityFlakes(store, level), LoadCurrentSnowFlakes()) << store << ", level " << level;
        }
    }
    MaxSnowFlakes = keptMax;
    CurrentSnowFlakes = keptCurrent;
}

}  // namespace
