// The settings entries through the testbed's settings component, with the
// host's int settings kept for real in its state folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "menu_process.h"
#include "temp_dir.h"
#include "testbed_process.h"

namespace {

using testing_support::InFreshProcess;
using testing_support::Menu;
using testing_support::PluginInTestbed;

class SettingsInTestbed : public ::testing::Test {
protected:
    // A process with the settings component, as the player's phone has it.
    Menu WithMenu() const {
        // The folder has to be set before the plug-in starts, since the stored density is read
        // during its start-up.
        ZorvSetStateDir(dir_.c_str());
        return Menu::Load();
    }
    // Reads the file afresh on each call, in binary so that the text can be compared byte for
    // byte. A file that does not exist gives an empty string.
    std::string SettingsText() const {
        std::ifstream in(dir_ + "/zorv-settings.ini", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Must stay declared before dir_, which is initialised from it; members are initialised in
    // declaration order.
    testing_support::TempDir temp_;
    const std::string dir_ = temp_.path();
};

TEST_F(SettingsInTestbed, ADensityChosenInOneRunIsInUseAtTheStartOfTheNext) {
    InFreshProcess([this] {
        // The component is loaded before the plug-in, which looks for it while starting and adds
        // its entries then.
        const Menu menu = WithMenu();
        PluginInTestbed plugin = PluginInTestbed::Start();
        EXPECT_EQ(plugin.CurrentSnowFlakes(), 1500);
        TolvaneEntry density{};
        ASSERT_TRUE(menu.FindEntry("Snow Density", &density));
        EXPECT_STREQ(menu.ValueText(&density, 3), "Very high");
        EXPECT_TRUE(menu.ChooseText("Snow Density", "Low"));
        EXPECT_EQ(plugin.CurrentSnowFlakes(), 400);
        // The range is 0 to 3, so 4 is refused and the count stays at the 400 set by the choice
        // before it.
        EXPECT_FALSE(menu.Choose("Snow Density", 4)) << "outside the entry's range";
        EXPECT_EQ(plugin.CurrentSnowFlakes(), 400);
        EXPECT_TRUE(menu.Choose("Draw Snow", 0));
        EXPECT_FALSE(plugin.SnowVisible());
    });
    // Checked after the first process has ended. The file keeps the level, 0, and not the 400
    // flakes it stands for.
    EXPECT_NE(SettingsText().find("SNWDNS = 0"), std::string::npos) << SettingsText();
    InFreshProcess([this] {
        const Menu menu = WithMenu();
        PluginInTestbed plugin = PluginInTestbed::Start();
        EXPECT_EQ(plugin.CurrentSnowFlakes(), 400);
        EXPECT_TRUE(plugin.SnowVisible()) << "visibility is not kept";
        TolvaneEntry density{}, draw{};
        ASSERT_TRUE(menu.FindEntry("Snow Density", &density));
        ASSERT_TRUE(menu.FindEntry("Draw Snow", &draw));
        EXPECT_EQ(density.value, 0);
        // Draw Snow was switched to 0 in the first run; it starts at 1 again because its callback
        // stores nothing.
        EXPECT_EQ(draw.value, 1);
        EXPECT_EQ(menu.EntryCount(2), 2);
    });
}

TEST_F(SettingsInTestbed, WithoutTheComponentTheStoreIsUntouched) {
    // Level 1 would give 800 flakes if it were read. The entries have no spaces around the equals
    // sign, unlike the "SNWDNS = 0" the store writes, so even a rewrite with the same values would
    // show.
    const std::string before = "[settings]\nSNWDNS=1\nOTHER=-7\n";
    std::ofstream(dir_ + "/zorv-settings.ini", std::ios::binary) << before;
    InFreshProcess([this] {
        ZorvSetStateDir(dir_.c_str());
        PluginInTestbed plugin = PluginInTestbed::Start();
        EXPECT_EQ(plugin.CurrentSnowFlakes(), 1500);
        EXPECT_EQ(plugin.Var<void*>("tolvane"), nullptr);
        TestbedGameInit();
        TestbedGameFrame();
    });
    EXPECT_EQ(SettingsText(), before);
}

// Its oracle is ThreadSanitizer (the tsan lane): a data race between the
// settings callbacks and the frames fails it there; elsewhere it checks only
// that the count in use ends as one of the four densities.
TEST_F(SettingsInTestbed, CallbacksFromAnotherThreadWhileFramesRunRaceFreeUnderThreadSanitizer) {
    testing_support::InFreshProcessWithThreads([this] {
        const Menu menu = WithMenu();
        PluginInTestbed plugin = PluginInTestbed::Start();
        TestbedGameInit();
        TestbedGame()->record = false;
        std::atomic<bool> done{false};
        std::thread player([&menu, &done] {
            // k % 4 walks through all four levels, while k / 3 % 2 keeps Draw Snow off for k = 0
            // to 2 and on for 3 to 5, so the two settings change out of step.
            for (int k = 0; !done.load() && k < 400; ++k) {
                menu.Choose("Snow Density", k % 4);
                menu.Choose("Draw Snow", (k / 3) % 2);
            }
        });
        for (int frame = 0; frame < 200; ++frame) TestbedGameFrame();
        done = true;
        // Joined before the count is read, so no callback can still be changing it, and before
        // menu and done, which the thread holds by reference, go out of scope.
        player.join();
        const int32_t inUse = plugin.CurrentSnowFlakes();
        EXPECT_TRUE(inUse == 400 || inUse == 800 || inUse == 1400 || inUse == 2000) << inUse;
    });
}

}  // namespace
