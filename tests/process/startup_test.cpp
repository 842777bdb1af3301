// Start-up of the real plug-in inside the testbed.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "menu_process.h"
#include "temp_dir.h"
#include "testbed_process.h"

namespace {

using testing_support::CountLines;
using testing_support::Function;
using testing_support::InFreshProcess;
using testing_support::PluginInTestbed;
using testing_support::StderrCapture;

// Each test runs in a process of its own, because loaded libraries, installed hooks and the
// plug-in's variables are process-wide and would leak into the next test. Inside it the plug-in is
// either brought up with Start(), or opened with Open() so that the test can look at or change its
// variables before calling OnModLoad() itself. Results are read back by symbol name through Var,
// from the testbed game's counters and from captured stderr.
TEST(Startup, PluginsGameItemVariablesStayItsOwnWithTheGameLoadedFirst) {
    InFreshProcess([] {
        // The game's TheCamera is in the global scope before the plug-in's
        // variable of the same name exists.
        void* game = dlopen(TESTBED_GAME, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
        // RTLD_NOLOAD returns a handle only for a library already in the process, so null here
        // means the game was not loaded first and the test would prove nothing.
        ASSERT_NE(game, nullptr);
        void* gameCamera = dlsym(game, "TheCamera");
        ASSERT_EQ(gameCamera, static_cast<void*>(TestbedGameCamera()));
        unsigned char cameraBefore[sizeof(CCameraHead)];
        memcpy(cameraBefore, gameCamera, sizeof cameraBefore);

        PluginInTestbed plugin = PluginInTestbed::Start();
        // The plug-in's variable is a pointer that holds the camera's address. Had the loader
        // bound both names to one symbol, the two addresses would match and storing that pointer
        // would overwrite the camera's first bytes.
        EXPECT_NE(static_cast<void*>(&plugin.Var<void*>("TheCamera")), gameCamera);
        EXPECT_EQ(plugin.Var<void*>("TheCamera"), gameCamera);
        EXPECT_EQ(memcmp(cameraBefore, gameCamera, sizeof cameraBefore), 0) << "the game's camera was written to";
        EXPECT_EQ(plugin.Var<void*>("RwRenderStateSet"), dlsym(game, "_Z16RwRenderStateSet13RwRenderStatePv"));
        EXPECT_EQ(plugin.Var<void*>("ms_fTimeStep"), dlsym(game, "_ZN6CTimer12ms_fTimeStepE"));
        Dl_info where{};
        ASSERT_NE(dladdr(gameCamera, &where), 0);
        EXPECT_EQ(plugin.Var<uintptr_t>("pGTASA"), reinterpret_cast<uintptr_t>(where.dli_fbase));
    });
}

TEST(Startup, HooksRunTheReplacementsAndTheGamesOwnRoutines) {
    InFreshProcess([] {
        PluginInTestbed plugin = PluginInTestbed::Start();
        TestbedGameInit();
        EXPECT_EQ(TestbedGame()->gameInit2Runs, 1);
        EXPECT_EQ(plugin.Var<RwTexture*>("SnowFlakeTexture"), TestbedGameFlakeTexture());
        EXPECT_EQ(plugin.Var<void*>("SnowFlakeRaster"), static_cast<void*>(TestbedGameFlakeTexture()->raster));
        TestbedGameFrame();
        EXPECT_EQ(TestbedGame()->renderRainStreaksRuns, 1);
        // The game's frame alone makes no Transform calls, so any counted here come from the
        // plug-in's replacement.
        EXPECT_GT(testing_support::CountCalls(RwCallKind::Transform), 0u);
    });
}

TEST(Startup, LoggerWritesUnderTheHostTagUntilStartUp) {
    InFreshProcess([] {
        PluginInTestbed plugin = PluginInTestbed::Open();
        void* self = plugin.Var<void*>("logger");
        // A member function is called through a plain pointer, so the object goes in explicitly as
        // the first argument.
        auto info = Function<void (*)(void*, const char*, ...)>(plugin.handle(), "_ZN6Logger4InfoEPKcz");
        ASSERT_NE(info, nullptr);
        StderrCapture log;
        info(self, "before %d", 1);
        plugin.OnModLoad();
        info(self, "after %d", 2);
        const std::string text = log.Text();
        EXPECT_EQ(CountLines(text, "Zorv Mod I "), 1) << text;
        EXPECT_EQ(CountLines(text, "before 1"), 1) << text;
        EXPECT_EQ(CountLines(text, "VardSnowMobile I "), 1) << text;
        EXPECT_EQ(CountLines(text, "after 2"), 1) << text;
    });
}

// A module loaded after VardSnow's library but before its OnModLoad may set
// these; start-up keeps every one. CurrentSnowFlakes is not among them: a
// stored density level replaces it.
TEST(Startup, KeepsWhatAModuleSetBeforeIt) {
    testing_support::TempDir state;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // fresh process reads it.
    std::ofstream(state.path() + "/zorv-settings.ini", std::ios::binary) << "[settings]\nSNWDNS=0\n";
    InFreshProcess([&] {
        ZorvSetStateDir(state.path().c_str());
        testing_support::Menu::Load();
        PluginInTestbed plugin = PluginInTestbed::Open();
        EXPECT_EQ(plugin.Var<void*>("SnowFlakesArray"), nullptr) << "no store before start-up";
        plugin.Var<float>("TargetSnow") = 0.5f;
        plugin.Var<float>("TurnOffTime") = 0.25f;
        plugin.Var<bool>("SnowVisible") = false;
        plugin.Var<int32_t>("SnowFlakesPerBatch") = 64;
        plugin.Var<uint32_t>("rwRgbaWhite") = 0xFF8080FFu;
        plugin.Var<int32_t>("MaxSnowFlakes") = 500;
        // 7 differs from the level's result, 20 % of 500 = 100, so the last check can tell a
        // replaced value from a kept one.
        plugin.Var<int32_t>("CurrentSnowFlakes") = 7;
        plugin.OnModLoad();

        EXPECT_EQ(plugin.Var<float>("TargetSnow"), 0.5f);
        EXPECT_EQ(plugin.Var<float>("TurnOffTime"), 0.25f);
        EXPECT_FALSE(plugin.Var<bool>("SnowVisible"));
        EXPECT_EQ(plugin.Var<int32_t>("SnowFlakesPerBatch"), 64);
        EXPECT_EQ(plugin.Var<uint32_t>("rwRgbaWhite"), 0xFF8080FFu);
        EXPECT_EQ(plugin.Var<int32_t>("MaxSnowFlakes"), 500);
        EXPECT_NE(plugin.Var<void*>("SnowFlakesArray"), nullptr);
        // Level 0 stored: 20 % of the store that was asked for.
        EXPECT_EQ(plugin.Var<int32_t>("CurrentSnowFlakes"), 100);
    });
}

}  // namespace
