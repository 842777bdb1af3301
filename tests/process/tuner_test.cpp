// The tuner module (examples/snowtuner, built out of tree against the
// installed package) on the real libraries in the testbed, loaded after
// VardSnow as the host loads its modules.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "look_process.h"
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

// What a player may type, and what the tuner makes of it: the value in force
// and the log line that says why.
struct StoreCase {
    const char* name;
    const char* lines;
    int32_t perBatch;
    float ceiling;
    uint32_t colour;
    const char* logLine;  // the one warning, or null for none
};

void PrintTo(const StoreCase& c, std::ostream* out) { *out << c.name; }

class TunerStore : public ::testing::TestWithParam<StoreCase> {};

TEST_P(TunerStore, GivesTheValueInForceAndSaysWhy) {
    const StoreCase c = GetParam();
    TempDir state;
    WriteTunerStore(state.path(), c.lines);
    InFreshProcess([&] {
        ZorvSetStateDir(state.path().c_str());
        PluginInTestbed plugin = PluginInTestbed::Start();
        StderrCapture log;
        ASSERT_TRUE(LoadTuner()) << ZorvLastError();
        EXPECT_EQ(plugin.Var<int32_t>("SnowFlakesPerBatch"), c.perBatch);
        EXPECT_EQ(plugin.TargetSnow(), c.ceiling);
        EXPECT_EQ(plugin.Var<uint32_t>("rwRgbaWhite"), c.colour);
        const std::string text = log.Text();
        EXPECT_EQ(CountLines(text, "VardSnowTuner W "), c.logLine != nullptr ? 1 : 0) << text;
        if (c.logLine != nullptr) {
            EXPECT_EQ(CountLines(text, c.logLine), 1) << text;
        }
    });
    // A file without the batch key gets it back with the default, 256.
    if (std::string(c.lines).find("FlakesPerBatch") == std::string::npos) {
        std::ifstream file(state.path() + "/VardSnowTuner.ini");
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("FlakesPerBatch"), std::string::npos) << text;
        EXPECT_NE(text.find("256"), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TunerStore,
    ::testing::Values(
        // Three numbers: alpha 255, also when one of them is clamped.
        StoreCase{"ThreeNumbersKeepAlpha", "FlakeColour = 300 100 50\n", 256, 1.0f, 0xFF3264FFu,
                  "FlakeColour = 300 100 50 is outside 0 to 255: 255 100 50 255 is used"},
        StoreCase{"ThreeNumbersInRange", "FlakeColour = 10 20 30\n", 256, 1.0f, 0xFF1E140Au, nullptr},
        // Fractions, as Config reads them; out of range clamped, never a near-black colour.
        StoreCase{"Fractions", "FlakeColour = 1 0.5 0 1.0\n", 256, 1.0f, 0xFF007FFFu, nullptr},
        StoreCase{"FractionAboveOne", "FlakeColour = 1.5 0 0\n", 256, 1.0f, 0xFF0000FFu,
                  "FlakeColour = 1.5 0 0 is outside 0 to 1: 255 0 0 255 is used"},
        StoreCase{"DecimalAboveOne", "FlakeColour = 300.0 0 0\n", 256, 1.0f, 0xFF0000FFu,
                  "FlakeColour = 300.0 0 0 is outside 0 to 1"},
        StoreCase{"ColourNotNumbers", "FlakeColour = white\n", 256, 1.0f, 0xFFFFFFFFu,
                  "FlakeColour = white is not three or four numbers"},
        // A typo keeps the default instead of turning the snow off.
        StoreCase{"CeilingTypo", "IntensityCeiling = abc\n", 256, 1.0f, 0xFFFFFFFFu,
                  "IntensityCeiling = abc is not a number: the default 1.000000 is used"},
        StoreCase{"CeilingTrailingText", "IntensityCeiling = 0.5x\n", 256, 1.0f, 0xFFFFFFFFu,
                  "IntensityCeiling = 0.5x is not a number"},
        StoreCase{"CeilingWithSpaces", "IntensityCeiling =  0.5  \n", 256, 0.5f, 0xFFFFFFFFu, nullptr},
        StoreCase{"BatchTypo", "FlakesPerBatch = 2x\n", 256, 1.0f, 0xFFFFFFFFu, "FlakesPerBatch = 2x is not a whole number"},
        StoreCase{"BatchFraction", "FlakesPerBatch = 2.5\n", 256, 1.0f, 0xFFFFFFFFu,
                  "FlakesPerBatch = 2.5 is not a whole number"},
        // A clamp line quotes the file's text, not a saturated number.
        StoreCase{"HugeBatch", "FlakesPerBatch = 99999999999\n", 256, 1.0f, 0xFFFFFFFFu,
                  "FlakesPerBatch = 99999999999 is outside 0 to 256: 256 is used"}),
    [](const ::testing::TestParamInfo<StoreCase>& param) { return std::string(param.param.name); });

// Loaded before VardSnow's OnModLoad has run: a warning, and what it set is
// kept by VardSnow's start-up.
TEST(Tuner, BeforeVardSnowStartsItWarnsAndItsValuesAreKept) {
    TempDir state;
    WriteTunerStore(state.path(), "FlakesPerBatch = 64\nIntensityCeiling = 0.5\nFlakeColour = 255 0 0 255\n");
    InFreshProcess([&] {
        ZorvSetStateDir(state.path().c_str());
        PluginInTestbed plugin = PluginInTestbed::Open();
        StderrCapture log;
        ASSERT_TRUE(LoadTuner()) << ZorvLastError();
        plugin.OnModLoad();
        const std::string text = log.Text();
        EXPECT_EQ(CountLines(text, "VardSnow has not started yet"), 1) << text;
        // VardSnow was opened, not loaded as a module: the host names the load order.
        EXPECT_EQ(CountLines(text, "libZorv: warning: plug-in " VARDSNOW_TUNER " needs libVardSnowMobile.so, which was "
                                   "not loaded as a plug-in before it"),
                  1)
            << text;
        EXPECT_EQ(plugin.Var<int32_t>("SnowFlakesPerBatch"), 64);
        EXPECT_EQ(plugin.TargetSnow(), 0.5f);
        EXPECT_EQ(plugin.Var<uint32_t>("rwRgbaWhite"), 0xFF0000FFu);
    });
}

// The commented file the players' package ships: read without a warning,
// every value its default.
TEST(Tuner, ThePackagedFileIsReadWithoutAWarning) {
    TempDir state;
    std::filesystem::copy_file(VARDSNOW_PLAYERS_INI, state.path() + "/VardSnowTuner.ini");
    InFreshProcess([&] {
        ZorvSetStateDir(state.path().c_str());
        PluginInTestbed plugin = PluginInTestbed::Start();
        StderrCapture log;
        ASSERT_TRUE(LoadTuner()) << ZorvLastError();
        EXPECT_EQ(CountLines(log.Text(), "VardSnowTuner W "), 0) << log.Text();
        EXPECT_EQ(plugin.Var<int32_t>("SnowFlakesPerBatch"), 256) << "players get batches";
        EXPECT_EQ(plugin.TargetSnow(), 1.0f);
        EXPECT_EQ(plugin.Var<uint32_t>("rwRgbaWhite"), 0xFFFFFFFFu);
    });
}

// The [Look] section: a preset in any case, keys that override it, a value
// clamped with its line, a key not spelled as the table spells it not seen,
// and nothing written back for the keys left out.
TEST(Tuner, LooksPresetAndKeysBecomeTheLookInForce) {
    TempDir state;
    std::ofstream(state.path() + "/VardSnowTuner.ini")
        << "[Snow]\nFlakesPerBatch = 0\n[Look]\nPreset = Gentle\nWindX = 0.05\nNearFade = 99\nFlakeSize = 0.1\n"
           "Windy = 0.5\nfieldlift = 0.9\n";
    InFreshProcess([&] {
        ZorvSetStateDir(state.path().c_str());
        PluginInTestbed plugin = PluginInTestbed::Start();
        StderrCapture log;
        ASSERT_TRUE(LoadTuner()) << ZorvLastError();
        const std::string text = log.Text();
        EXPECT_EQ(CountLines(text, "VardSnowTuner W "), 2) << text;
        EXPECT_EQ(CountLines(text, "NearFade = 99 is outside 0 to 40: 40 is used"), 1) << text;
        EXPECT_EQ(CountLines(text, "FlakeSize = 0.1 is outside 0.25 to 8 (or 0): 0.25 is used"), 1) << text;
        VardSnowLook look{};
        look.size = sizeof look;
        ASSERT_EQ(testing_support::LookApi::Of(plugin).get(&look), 0);
        VardSnowLook want = kVardSnowLookGentle;
        want.windX = 0.05f;
        want.nearFade = 40.0f;
        want.flakeSize = 0.25f;
        EXPECT_EQ(std::memcmp(&look, &want, sizeof look), 0);
    });
    std::ifstream file(state.path() + "/VardSnowTuner.ini");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("Gust"), std::string::npos) << "a key left out stays out\n" << text;
}

// Without a [Look] section the tuner leaves the look alone.
TEST(Tuner, WithoutALookSectionTheLookIsLeftAlone) {
    TempDir state;
    WriteTunerStore(state.path(), "FlakesPerBatch = 0\n");
    InFreshProcess([&] {
        ZorvSetStateDir(state.path().c_str());
        PluginInTestbed plugin = PluginInTestbed::Start();
        VardSnowLook set = kVardSnowLookBlizzard;
        ASSERT_EQ(testing_support::LookApi::Of(plugin).set(&set), 0);
        ASSERT_TRUE(LoadTuner()) << ZorvLastError();
        VardSnowLook look{};
        look.size = sizeof look;
        ASSERT_EQ(testing_support::LookApi::Of(plugin).get(&look), 0);
        EXPECT_EQ(std::memcmp(&look, &kVardSnowLookBlizzard, sizeof look), 0);
    });
}

}  // namespace
