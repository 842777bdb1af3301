// Start-up of the real plug-in inside the testbed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testbed_process.h"

namespace {

using testing_support::CountLines;
using testing_support::Function;
using testing_support::InFreshProcess;
using testing_support::PluginInTestbed;
using testing_support::StderrCapture;

TEST(Startup, PluginsGameItemVariablesStayItsOwnWithTheGameLoadedFirst) {
    InFreshProcess([] {
        // The game's TheCamera is in the global scope before the plug-in's
        // variable of the same name exists.
        void* game = dlopen(TESTBED_GAME, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
        ASSERT_NE(game, nullptr);
        void* gameCamera = dlsym(game, "TheCamera");
        ASSERT_EQ(gameCamera, static_cast<void*>(TestbedGameCamera()));
        unsigned char cameraBefore[sizeof(CCameraHead)];
        memcpy(cameraBefore, gameCamera, sizeof cameraBefore);

        PluginInTestbed plugin = PluginInTestbed::Start();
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
        EXPECT_GT(testing_support::CountCalls(RwCallKind::Transform), 0u);
    });
}

TEST(Startup, LoggerWritesUnderTheHostTagUntilStartUp) {
    InFreshProcess([] {
        PluginInTestbed plugin = PluginInTestbed::Open();
        void* self = plugin.Var<void*>("logger");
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

}  // namespace
