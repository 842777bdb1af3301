// The real plug-in against the pin host: what a host and a game that we did
// not write observe at the binary boundary.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fresh_process.h"
#include "pin_process.h"

namespace {

using testing_support::CountLines;
using testing_support::Function;
using testing_support::InFreshProcess;
using testing_support::LoadOrFail;
using testing_support::Pin;
using testing_support::Plugin;
using testing_support::StderrCapture;

// Loads the pin host and the real plug-in in a fresh process for each test body, runs onModLoad,
// and then checks what crossed the boundary. The evidence is the host's numbered list of calls,
// the plug-in's exported variables read by name, and the text on stderr. The host has to be loaded
// and set up before the plug-in, because the plug-in's static initialisation already calls it.
// Settings of the plug-in itself are changed between its load and onModLoad, and the hooks are run
// by calling the addresses the host recorded.
constexpr uintptr_t kGameInit2 = 0x672178;
constexpr uintptr_t kRenderRainStreaks = 0x673BD0;

// The order counts: entry k must be the k-th symbol looked up, and it shares its index with
// kItemVariables.
const char* const kGameItems[11] = {
    "TheCamera",
    "_ZN8CWeather18InterpolationValueE",
    "_ZN8CWeather14UnderWaternessE",
    "_ZN6CTimer12ms_fTimeStepE",
    "_ZN10CCullZones9CamNoRainEv",
    "_ZN10CCullZones12PlayerNoRainEv",
    "_Z16RwRenderStateSet13RwRenderStatePv",
    "_Z13RwTextureReadPKcS0_",
    "_Z15RwIm3DTransformP18RxObjSpace3DVertexjP11RwMatrixTagj",
    "_Z28RwIm3DRenderIndexedPrimitive15RwPrimitiveTypePti",
    "_Z9RwIm3DEndv",
};
const char* const kItemVariables[11] = {
    "TheCamera",        "InterpolationValue", "UnderWaterness",  "ms_fTimeStep",
    "CamNoRain",        "PlayerNoRain",       "RwRenderStateSet", "RwTextureRead",
    "RwIm3DTransform",  "RwIm3DRenderIndexedPrimitive", "RwIm3DEnd",
};

// The record as the host reads it: bytes at fixed offsets.
void ExpectRecord(const unsigned char* record) {
    // The text fields start at 0, 48, 96 and 120, and the numbers at 168. A field that changes
    // width moves every one after it.
    EXPECT_STREQ(reinterpret_cast<const char*>(record + 0), "net.halvek.tornby.vardsnow");
    EXPECT_STREQ(reinterpret_cast<const char*>(record + 48), "VardSnow");
    EXPECT_STREQ(reinterpret_cast<const char*>(record + 96), "1.0");
    EXPECT_STREQ(reinterpret_cast<const char*>(record + 120), "Halvek & Tornby");
    // Compared as single bytes, so the check needs no alignment and fixes the byte order too: the
    // 1 comes first.
    const unsigned char numbers[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(record + 168, numbers, 8), 0);
    // zero-filled behind every terminator
    for (int k = 27; k < 48; ++k) EXPECT_EQ(record[k], 0) << "byte " << k;
    // "1.0" starts at 96, so its terminator is byte 99 and the rest of the field runs to 119.
    for (int k = 99; k < 120; ++k) EXPECT_EQ(record[k], 0) << "byte " << k;
}

TEST(Boundary, RecordIsCompleteBeforeAndAfterStartUpAtTheSameAddress) {
    InFreshProcess([] {
        Pin::Load();
        Plugin plugin = Plugin::Load();
        auto getModInfo = Function<const unsigned char* (*)()>(plugin.lib, "__GetModInfo");
        auto needGame = Function<const char* (*)()>(plugin.lib, "__INeedASpecificGame");
        ASSERT_NE(getModInfo, nullptr);
        ASSERT_NE(needGame, nullptr);
        const unsigned char* before = getModInfo();
        // Both are pointers, so this compares addresses: the function must return what the
        // exported variable holds, not a copy.
        EXPECT_EQ(before, plugin.Var<const unsigned char*>("modinfo"));
        ExpectRecord(before);
        EXPECT_STREQ(needGame(), "com.rockstargames.gtasa");
        // Address equality again: repeated calls give the same string, not a new one each time.
        EXPECT_EQ(needGame(), needGame());
        plugin.onModLoad();
        EXPECT_EQ(getModInfo(), before);
        ExpectRecord(getModInfo());
    });
}

TEST(Boundary, StartUpCallsTheHostInOrderWithTheGivenArguments) {
    InFreshProcess([] {
        Pin pin = Pin::Load();
        Plugin plugin = Plugin::Load();
        // Static initialisation asked for the host interface and nothing else.
        std::vector<PinCall> calls = pin.Calls();
        // An assertion that stops the body, since the next lines index the list.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].slot, PIN_GET_INTERFACE);
        EXPECT_STREQ(calls[0].text, "ZorvInterface");

        plugin.onModLoad();
        calls = pin.Calls();
        // One interface request from loading, then library base and handle, two hooks, eleven
        // symbols and a last interface request: 17 calls, at indices 0 to 16.
        ASSERT_EQ(calls.size(), 1u + 2 + 2 + 11 + 1);
        EXPECT_EQ(calls[1].slot, PIN_LIBRARY_BASE);
        EXPECT_STREQ(calls[1].text, "libGTASA.so");
        EXPECT_EQ(calls[2].slot, PIN_LIBRARY_HANDLE);
        EXPECT_STREQ(calls[2].text, "libGTASA.so");

        EXPECT_EQ(calls[3].slot, PIN_INSTALL_HOOK);
        EXPECT_EQ(calls[3].args[0], pin.base() + kGameInit2);
        // The third argument is the address of the plug-in's own variable, through which the host
        // hands back the original routine.
        EXPECT_EQ(calls[3].args[2], reinterpret_cast<uintptr_t>(&plugin.Var<void*>("GameInit2")));
        EXPECT_EQ(calls[4].slot, PIN_INSTALL_HOOK);
        EXPECT_EQ(calls[4].args[0], pin.base() + kRenderRainStreaks);
        EXPECT_EQ(calls[4].args[2], reinterpret_cast<uintptr_t>(&plugin.Var<void*>("RenderRainStreaks")));
        EXPECT_NE(calls[3].args[1], 0u);
        EXPECT_NE(calls[4].args[1], 0u);
        // Two different replacement routines; the same one at both sites would pass the two checks
        // above.
        EXPECT_NE(calls[3].args[1], calls[4].args[1]);

        for (int k = 0; k < 11; ++k) {
            const PinCall& c = calls[5 + k];
            EXPECT_EQ(c.slot, PIN_FIND_SYMBOL) << k;
            EXPECT_EQ(c.args[0], pin.handle()) << k;
            EXPECT_STREQ(c.text, kGameItems[k]);
            // Index k links three things: the call at 5 + k, the symbol asked for and the variable
            // that must now hold its address.
            EXPECT_EQ(plugin.Var<uintptr_t>(kItemVariables[k]), pin.symbolAddress(kGameItems[k])) << kItemVariables[k];
        }
        EXPECT_EQ(calls[16].slot, PIN_GET_INTERFACE);
        EXPECT_STREQ(calls[16].text, "Tolvane");

        EXPECT_EQ(plugin.Var<uintptr_t>("pGTASA"), pin.base());
        EXPECT_EQ(plugin.Var<uintptr_t>("hGTASA"), pin.handle());
        // Start-up completes with this pointer null, so nothing may rely on it being set.
        EXPECT_EQ(plugin.Var<void*>("tolvane"), nullptr);
        EXPECT_EQ(plugin.Var<int32_t>("CurrentSnowFlakes"), 1500);
        EXPECT_TRUE(plugin.Var<bool>("SnowVisible"));
        // The hooks' originals are what the host handed back.
        EXPECT_NE(plugin.Var<void*>("GameInit2"), nullptr);
        EXPECT_NE(plugin.Var<void*>("RenderRainStreaks"), nullptr);

        // A second start-up changes nothing.
        plugin.onModLoad();
        // Still 17, so the second call repeats no lookup and places no hook twice.
        EXPECT_EQ(pin.count(), 17);
    });
}

TEST(Boundary, FlakeStoreHoldsEveryRecordZeroed) {
    InFreshProcess([] {
        Pin::Load();
        Plugin plugin = Plugin::Load();
        plugin.onModLoad();
        // Read as one flat run of floats; index 7, for example, is record 1, float 2.
        const float* store = plugin.Var<const float*>("SnowFlakesArray");
        ASSERT_NE(store, nullptr);
        // 2000 records of five floats; under AddressSanitizer reading past
        // the block would stop the test.
        // Positions and velocities alike (AddressSanitizer fills a new
        // block's first bytes, so garbage would show on the host lane).
        for (int k = 0; k < 2000 * 5; ++k) ASSERT_EQ(store[k], 0.0f) << "record " << k / 5 << ", float " << k % 5;
    });
}

TEST(Boundary, FlakeStoreOfNoRecordsIsStillABlock) {
    InFreshProcess([] {
        Pin::Load();
        Plugin plugin = Plugin::Load();
        // Set after loading and before onModLoad, which is when the store is allocated.
        plugin.Var<int32_t>("MaxSnowFlakes") = 0;
        plugin.onModLoad();
        // Null is what a refused store leaves behind, so a count of zero must give a different
        // result.
        EXPECT_NE(plugin.Var<void*>("SnowFlakesArray"), nullptr);
    });
}

TEST(Boundary, FlakeStoreTooLargeFor32BitsIsRefusedAndTheGameRunsOn) {
    // At 20 bytes a record, 0x10000000 records need 5368709120 bytes, which cut to 32 bits would
    // be 1073741824 and look like a possible size.
    for (const int32_t count : {-1, 0x10000000}) {
        InFreshProcess([count] {
            Pin pin = Pin::Load();
            Plugin plugin = Plugin::Load();
            plugin.Var<int32_t>("MaxSnowFlakes") = count;
            StderrCapture log;
            plugin.onModLoad();
            const std::string text = log.Text();
            EXPECT_EQ(plugin.Var<void*>("SnowFlakesArray"), nullptr) << count;
            EXPECT_EQ(CountLines(text, "flake store"), 1) << text;
            // Call 4 is the RenderRainStreaks hook, and its second argument is the replacement the
            // game would enter. It is placed even though the store was refused.
            auto render = reinterpret_cast<void (*)()>(pin.at(4)->args[1]);
            render();
            EXPECT_EQ(pin.originalRuns(pin.base() + kRenderRainStreaks), 1);
        });
    }
}

// Each way the platform can fail to hand something over: one error line
// naming it, hooks (where placed) that only run the game's own routine.
struct MissingCase {
    const char* name;
    const char* host;  // library loaded as libZorv.so, or null for none
    // This and the next three settings reach the host only when it is the pin host; other cases
    // ignore them.
    bool hostInterface;
    bool gameLoaded;
    const char* missingSymbol;
    const char* errorNames;
    // The default matches no site: added to the base it wraps round to base - 1.
    uintptr_t refusedHook = UINTPTR_MAX;  // offset of a hook site the host refuses
};

void PrintTo(const MissingCase& c, std::ostream* out) { *out << c.name; }

class MissingItem : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingItem, StaysInertAndSaysWhatIsMissing) {
    const MissingCase c = GetParam();
    InFreshProcess([c] {
        // A null lib marks that no pin host is present, and the steps that need one test for it.
        Pin pin{};
        if (c.host != nullptr) {
            void* lib = LoadOrFail(c.host);
            // Made into a std::string so that the text is compared, not the addresses of two
            // literals.
            if (std::string(c.host) == PIN_HOST) pin = Pin::Load();
            (void)lib;
        }
        if (pin.lib != nullptr) {
            pin.hostPresent(c.hostInterface);
            pin.gameLoaded(c.gameLoaded);
            if (c.missingSymbol != nullptr) pin.missingSymbol(c.missingSymbol);
            pin.refusedHook(c.refusedHook);
        }
        // Capture begins before the plug-in loads, so that errors from static initialisation are
        // counted as well.
        StderrCapture log;
        Plugin plugin = Plugin::Load();
        plugin.onModLoad();
        // Run twice so that a repeated start-up that reported the failure again would break the
        // counts below.
        plugin.onModLoad();
        const std::string text = log.Text();
        EXPECT_EQ(CountLines(text, c.errorNames), 1) << text;
        // The count above finds the expected message; this one rules out further errors that
        // follow from the same failure.
        EXPECT_EQ(CountLines(text, " E "), 1) << "exactly one error line:\n" << text;

        // Whatever hooks were placed run only the game's own routine.
        if (pin.lib != nullptr) {
            for (const PinCall& call : pin.Calls()) {
                // A refused site is still in the call list, but its replacement was never put in
                // place, so it is not run.
                if (call.slot != PIN_INSTALL_HOOK || call.args[0] == pin.base() + c.refusedHook) continue;
                reinterpret_cast<void (*)()>(call.args[1])();
                EXPECT_EQ(pin.originalRuns(call.args[0]), 1);
            }
        }
        // Holds even where the render hook has just run: an inert plug-in does not set up its
        // flakes.
        EXPECT_FALSE(plugin.Var<bool>("SnowFlakesInitialised"));
    });
}

// Each case breaks one thing and leaves the rest working, so the single error line can be traced
// to it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissingItem,
    ::testing::Values(MissingCase{"NoHostLibrary", nullptr, true, true, nullptr, "libZorv.so could not be opened"},
                      MissingCase{"NoGetInterface", NO_GETINTERFACE_HOST, true, true, nullptr, "no GetInterface"},
                      MissingCase{"NoHostInterface", PIN_HOST, false, true, nullptr, "offers no ZorvInterface"},
                      MissingCase{"NoGameLibrary", PIN_HOST, true, false, nullptr, "libGTASA.so is not loaded"},
                      MissingCase{"NoCamera", PIN_HOST, true, true, "TheCamera", "no TheCamera"},
                      MissingCase{"NoTimeStep", PIN_HOST, true, true, "_ZN6CTimer12ms_fTimeStepE",
                                  "_ZN6CTimer12ms_fTimeStepE"},
                      MissingCase{"NoRwIm3DEnd", PIN_HOST, true, true, "_Z9RwIm3DEndv", "_Z9RwIm3DEndv"},
                      MissingCase{"RenderRainStreaksHookRefused", PIN_HOST, true, true, nullptr,
                                  "refused the hook on RenderRainStreaks", kRenderRainStreaks},
                      MissingCase{"GameInit2HookRefused", PIN_HOST, true, true, nullptr,
                                  "refused the hook on GameInit2", kGameInit2}),
    [](const ::testing::TestParamInfo<MissingCase>& param) { return std::string(param.param.name); });

}  // namespace
