// The stand-in host on its own: how it answers what a plug-in must not do.
#include <gtest/gtest.h>

#include <string>

#include "testbed_game.h"
#include "vardsnow/platform/game.h"
#include "vardsnow/platform/host.h"
#include "zorv_testbed.h"

namespace {

TEST(TestbedHost, RefusesAHookAtAnAddressThatIsNoSite) {
    auto* host = static_cast<ZorvInterface*>(GetInterface("ZorvInterface"));
    ASSERT_NE(host, nullptr);
    const uintptr_t base = host->LibraryBase("libGTASA.so");
    ASSERT_NE(base, 0u);
    // A marker that is neither null nor a real function, so the check below can tell an untouched
    // output from one the host cleared.
    void* original = reinterpret_cast<void*>(0x1);
    const int errors = ZorvErrorCount();
    // Four bytes past kGameInit2Offset, with a real function as the replacement, so the address is
    // what the host refuses.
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
    // The last error is the later call's, so this text depends on Slot37 running after Slot0.
    EXPECT_NE(std::string(ZorvLastError()).find("operation 37"), std::string::npos) << ZorvLastError();
    // These failed lookups answer 0 or null; they follow the count check, which therefore does not
    // cover them.
    EXPECT_EQ(host->FindSymbol(nullptr, "TheCamera"), 0u);
    EXPECT_EQ(host->LibraryHandle("libNothing.so"), nullptr);
}

}  // namespace
