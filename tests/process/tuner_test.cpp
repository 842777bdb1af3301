// The tuner module (examples/snowtuner, built out of tree against the
// installed package) on the real libraries in the testbed, loaded after
// VardSnow as the host loads its modules.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "temp_dir.h"
#include "testbed_process.h"

namespace {

using testing_support::CountCalls;
using testing_support::CountLines;
using testing_support::InFreshProcess;
using testing_support::PluginInTestbed;
using testing_support::StderrCapture;
using testing_support::TempDir;

// The store file players edit, in the host's state folder.
void WriteTunerStore(const std::string& dir, const std::string& lines) {
    std::ofstream(dir + "/VardSnowTuner.ini") << "[Snow]\n" << lines;
}

// VardSnow as the host starts it, then the tuner; false if the tuner failed.
bool LoadTuner() {
    ZorvPlugin tuner{};
    return ZorvLoadPlugin(VARDSNOW_TUNER, &tuner);
}

TEST(Tuner, AppliesItsStoreAndWritesTheDefaultsItLacks) {
    TempDir state;
    WriteTunerStore(state.path(), "FlakesPerBatch = 256\nIntensityCeiling = 0.5\n");
    InFreshProcess([&] {
        ZorvSetStateDir(state.path().c_str());
        PluginInTestbed plugin = PluginInTestbed::Start();
        ASSERT_TRUE(LoadTuner()) << ZorvLastError();
        EXPECT_EQ(plugin.Var<int32_t>("SnowFlakesPerBatch"), 256);
        EXPECT_EQ(plugin.TargetSnow(), 0.5f);
        EXPECT_EQ(plugin.Var<uint32_t>("rwRgbaWhite"), 0xFFFFFFFFu);
        EXPECT_EQ(plugin.MaxSnowFlakes(), 2000) << "never written";

        TestbedGameInit();
        TestbedGame()->weather = 0.5f;  // full weather
        plugin.CurrentSnowFlakes() = 2000;
        TestbedGameClearCalls();
        TestbedGameFrame();
        EXPECT_EQ(plugin.Snow(), 0.5f);
        // In batches: a few calls for all the flakes in front of the camera.
        EXPECT_LE(CountCalls(RwCallKind::Transform), 4u);
        EXPECT_GE(CountCalls(RwCallKind::Transform), 1u);
        // Per flake again, every flake drawn counts: half of the 2000 in use.
        plugin.Var<int32_t>("SnowFlakesPerBatch") = 0;
        TestbedGameClearCalls();
        TestbedGameFrame();
        EXPECT_EQ(CountCalls(RwCallKind::Transform), 1000u);
    });
    std::ifstream file(state.path() + "/VardSnowTuner.ini");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("FlakeColour"), std::string::npos) << "the missing value is written for players to see\n" << text;
}

TEST(Tuner, AColourFromTheStoreColoursTheDrawnFlakes) {
    TempDir state;
    WriteTunerStore(state.path(), "FlakeColour = 255 40 0 255\n");
    InFreshProcess([&] {
        ZorvSetStateDir(state.path().c_str());
        PluginInTestbed plugin = PluginInTestbed::Start();
        ASSERT_TRUE(LoadTuner()) << ZorvLastError();
        EXPECT_EQ(plugin.Var<uint32_t>("rwRgbaWhite"), 0xFF0028FFu);
        TestbedGameInit();
        TestbedGameSetPictureSize(320, 180);
        TestbedGameCameraOnPath(10.0f);
        TestbedGameFrame();
        int w = 0, h = 0;
        const uint32_t* with = TestbedGamePicture(&w, &h);
        const std::vector<uint32_t> picture(with, with + w * h);
        // Where the flakes added light, red rose far more than blue.
        long red = 0, blue = 0;
        TestbedGame()->record = true;
        plugin.SnowVisible() = false;
        TestbedGameFrame();
        const uint32_t* without = TestbedGamePicture(&w, &h);
        for (int k = 0; k < w * h; ++k) {
            red += static_cast<long>(picture[static_cast<size_t>(k)] & 0xFFu) - static_cast<long>(without[k] & 0xFFu);
            blue += static_cast<long>((picture[static_cast<size_t>(k)] >> 16) & 0xFFu) -
                    static_cast<long>((without[k] >> 16) & 0xFFu);
        }
        TestbedGameSetPictureSize(0, 0);
        EXPECT_GT(red, 2000) << "the flakes added red light";
        EXPECT_LT(blue, red / 20) << "and next to no blue";
    });
}

TEST(Tuner, AValueOutOfRangeIsClampedWithOneLogLine) {
    TempDir state;
    WriteTunerStore(state.path(), "FlakesPerBatch = 5000\nIntensityCeiling = -2\nFlakeColour = 300 40 -5 255\n");
    InFreshProcess([&] {
        ZorvSetStateDir(state.path().c_str());
        PluginInTestbed plugin = PluginInTestbed::Start();
        StderrCapture log;
        ASSERT_TRUE(LoadTuner()) << ZorvLastError();
        EXPECT_EQ(plugin.Var<int32_t>("SnowFlakesPerBatch"), 256);
        EXPECT_EQ(plugin.TargetSnow(), 0.0f);
        EXPECT_EQ(plugin.Var<uint32_t>("rwRgbaWhite"), 0xFF0028FFu) << "each number clamped: 255 40 0 255";
        const std::string text = log.Text();
        EXPECT_EQ(CountLines(text, "VardSnowTuner W "), 3) << text;
        EXPECT_EQ(CountLines(text, "FlakeColour = 300 40 -5 255"), 1) << text;
        EXPECT_EQ(CountLines(text, "FlakesPerBatch = 5000"), 1) << text;
        EXPECT_EQ(CountLines(text, "IntensityCeiling"), 1) << text;
    });
}

// Without VardSnow loaded first the loader refuses the tuner, with its own
// message, and nothing is started, stored or registered.
TEST(Tuner, WithoutVardSnowLoadedFirstItDoesNotLoadAndChangesNothing) {
    TempDir state;
    InFreshProcess([&] {
        ZorvSetStateDir(state.path().c_str());
        EXPECT_FALSE(LoadTuner());
        EXPECT_NE(std::string(ZorvLastError()).find("libVardSnowMobile.so: cannot open shared object file"),
                  std::string::npos)
            << ZorvLastError();
        EXPECT_EQ(dlopen(VARDSNOW_PLUGIN, RTLD_NOW | RTLD_NOLOAD), nullptr) << "VardSnow was not pulled in";
        EXPECT_TRUE(std::filesystem::is_empty(state.path())) << "nothing stored";
        TestbedGameInit();
        TestbedGameFrame();
        EXPECT_EQ(TestbedGame()->renderRainStreaksRuns, 1);
        EXPECT_EQ(TestbedGame()->transforms, 0);
    });
}

}  // namespace
