// Start-up of the real plug-in inside the testbed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vardsnow/platform/host.h"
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

TEST(TestbedHost, RefusesAHookAtAnAddressThatIsNoSite) {
    auto* host = static_cast<ZorvInterface*>(GetInterface("ZorvInterface"));
    ASSERT_NE(host, nullptr);
    const uintptr_t base = host->LibraryBase("libGTASA.so");
    ASSERT_NE(base, 0u);
    void* original = reinterpret_cast<void*>(0x1);
    const int errors = ZorvErrorCount();
    EXPECT_FALSE(host->InstallHook(base + kGameInit2Offset + 4, reinterpret_cast<void*>(&TestbedGameFrame), &original));
    EXPECT_EQ(original, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(ZorvErrorCount(), errors + 1);
    EXPECT_NE(std::string(ZorvLastError()).find("no hook site"), std::string::npos) << ZorvLastError();
}

TEST(TestbedHost, AnswersOperationsItDoesNotProvideWithAnErrorLine) {
    auto* host = static_cast<ZorvInterface*>(GetInterface("ZorvInterface"));
    ASSERT_NE(host, nullptr);
    const int errors = ZorvErrorCount();
    host->Slot0();
    host->Slot37();
    EXPECT_EQ(ZorvErrorCount(), errors + 2);
    EXPECT_NE(std::string(ZorvLastError()).find("operation 37"), std::string::npos) << ZorvLastError();
    EXPECT_EQ(host->FindSymbol(nullptr, "TheCamera"), 0u);
    EXPECT_EQ(host->LibraryHandle("libNothing.so"), nullptr);
}

}  // namespace
