// The settings entries and the stored density level, as the settings
// component and the host see them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pin_process.h"

namespace {

using testing_support::Function;
using testing_support::InFreshProcess;
using testing_support::Pin;
using testing_support::Plugin;

using ChoiceFn = void (*)(int, int, void*);

// Copies the matching calls in the order pin.Calls() lists them. The tests lean on that order:
// entries[0] is the first entry added and back() is the latest store. No match gives an empty
// vector, so check the size before indexing.
std::vector<PinCall> CallsAt(const Pin& pin, int iface, int slot) {
    std::vector<PinCall> found;
    for (const PinCall& c : pin.Calls()) {
        if (c.iface == iface && c.slot == slot) found.push_back(c);
    }
    return found;
}

// One start-up with a given answer from the host: stored and level are the answer, the rest is
// what must follow. For MinusFour the level -4 is clamped to 0, which gives 400 flakes, a 0
// written back and an entry that starts at 0.
struct StoredCase {
    const char* name;
    bool stored;
    int32_t level;
    int32_t flakes;
    bool writesBack;
    // Compared only when writesBack is true; the rows without a write-back leave it at 0.
    int32_t written;
    int initial;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on a failure
// instead of the raw bytes of the struct.
void PrintTo(const StoredCase& c, std::ostream* out) { *out << c.name; }

class StoredLevel : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredLevel, SetsTheFlakesWritesBackAndStartsTheEntry) {
    const StoredCase c = GetParam();
    InFreshProcess([c] {
        Pin pin = Pin::Load();
        // The component, the host's answer and the watch must all be in place before onModLoad,
        // because that call reads the level, sets the count and adds the entries.
        pin.tolvanePresent(1);
        pin.storedInt(c.stored, c.level);
        Plugin plugin = Plugin::Load();
        pin.watchInt(&plugin.Var<int32_t>("CurrentSnowFlakes"));
        plugin.onModLoad();

        EXPECT_EQ(plugin.Var<int32_t>("CurrentSnowFlakes"), c.flakes);
        const std::vector<PinCall> loads = CallsAt(pin, PIN_IFACE_HOST, PIN_LOAD_INT_SETTING);
        // Fatal, because loads[0] is read next and an empty vector has no first element.
        ASSERT_EQ(loads.size(), 1u);
        EXPECT_STREQ(loads[0].text, "SNWDNS");
        EXPECT_EQ(static_cast<int32_t>(loads[0].args[1]), 2) << "the default the plug-in put in";
        const std::vector<PinCall> stores = CallsAt(pin, PIN_IFACE_HOST, PIN_STORE_INT_SETTING);
        // Level 2 is also the default passed to the load, so the Nothing and Two rows look alike
        // here: no store, and the count stays at 1500.
        ASSERT_EQ(stores.size(), c.writesBack ? 1u : 0u);
        if (c.writesBack) {
            EXPECT_STREQ(stores[0].text, "SNWDNS");
            EXPECT_EQ(static_cast<int32_t>(stores[0].args[0]), c.written);
            // args[7] carries the watched CurrentSnowFlakes as it stood when the store was made,
            // so this checks the order of the two steps and not just their results.
            EXPECT_EQ(static_cast<int32_t>(stores[0].args[7]), c.flakes) << "the count is set before it is stored";
        }
        const std::vector<PinCall> entries = CallsAt(pin, PIN_IFACE_TOLVANE, PIN_ADD_CHOICE_ENTRY);
        ASSERT_EQ(entries.size(), 2u);
        // The density entry is added first, and its starting position is the clamped level: 9
        // shows as 3.
        EXPECT_EQ(static_cast<int>(entries[0].args[1]), c.initial);
    });
}

// Covers each level from 0 to 3, one value beyond either end and an absent value. Level 2 gives
// 1500 at start-up, while choosing 2 through the callback gives 1400, so the two paths need
// separate expectations.
INSTANTIATE_TEST_SUITE_P(Table, StoredLevel,
                         ::testing::Values(StoredCase{"Nothing", false, 0, 1500, false, 0, 2},
                                           StoredCase{"Zero", true, 0, 400, true, 0, 0},
                                           StoredCase{"One", true, 1, 800, true, 1, 1},
                                           StoredCase{"Two", true, 2, 1500, false, 0, 2},
                                           StoredCase{"Three", true, 3, 2000, true, 3, 3},
                                           StoredCase{"MinusFour", true, -4, 400, true, 0, 0},
                                           StoredCase{"Nine", true, 9, 2000, true, 3, 3}),
                         [](const ::testing::TestParamInfo<StoredCase>& param) { return std::string(param.param.name); });

TEST(SettingsEntries, AreAddedWithTheirPageTitlesRangesLabelsAndCallbacks) {
    InFreshProcess([] {
        Pin pin = Pin::Load();
        pin.tolvanePresent(1);
        Plugin plugin = Plugin::Load();
        plugin.onModLoad();
        EXPECT_NE(plugin.Var<void*>("tolvane"), nullptr);
        const std::vector<PinCall> entries = CallsAt(pin, PIN_IFACE_TOLVANE, PIN_ADD_CHOICE_ENTRY);
        ASSERT_EQ(entries.size(), 2u);
        struct Expected {
            const char* title;
            int initial, minimum, maximum;
            std::vector<std::string> labels;
            const char* callback;
        };
        const Expected expected[2] = {
            {"Snow Density", 2, 0, 3, {"FED_FXL", "FED_FXM", "FED_FXH", "FED_FXV"}, "OnSnowDensityChanged"},
            {"Draw Snow", 1, 0, 1, {"FEM_OFF", "FEM_ON"}, "OnSnowVisibilityChanged"},
        };
        for (int k = 0; k < 2; ++k) {
            const PinCall& c = entries[k];
            EXPECT_STREQ(c.text, expected[k].title);
            EXPECT_EQ(static_cast<int>(c.args[0]), 2) << "page";
            EXPECT_EQ(static_cast<int>(c.args[1]), expected[k].initial);
            EXPECT_EQ(static_cast<int>(c.args[2]), expected[k].minimum);
            EXPECT_EQ(static_cast<int>(c.args[3]), expected[k].maximum);
            // args[4] holds the address of the label table as an integer. The table's length is
            // not passed on its own here; maximum + 1 labels are expected, such as four for the
            // range 0 to 3.
            const auto* labels = reinterpret_cast<const char* const*>(c.args[4]);
            for (size_t v = 0; v < expected[k].labels.size(); ++v) EXPECT_EQ(labels[v], expected[k].labels[v]);
            // Compares addresses, so the registered callback has to be the very function the
            // library exports under that name.
            EXPECT_EQ(c.args[5], reinterpret_cast<uintptr_t>(dlsym(plugin.lib, expected[k].callback)));
            EXPECT_EQ(c.args[6], 0u) << "user data";
        }
        // "Draw Snow" reads from the first key of the same table.
        EXPECT_EQ(reinterpret_cast<const char* const*>(entries[1].args[4]) + 2,
                  reinterpret_cast<const char* const*>(entries[0].args[4]));
    });
}

TEST(SettingsCallbacks, DensityClampsSetsTheFlakesAndStoresEveryTime) {
    InFreshProcess([] {
        Pin pin = Pin::Load();
        pin.tolvanePresent(1);
        Plugin plugin = Plugin::Load();
        plugin.onModLoad();
        auto density = Function<ChoiceFn>(plugin.lib, "OnSnowDensityChanged");
        ASSERT_NE(density, nullptr);
        struct Row {
            int value;
            int32_t flakes, stored;
        };
        // The first row pins 1400 for level 2, not the 1500 of start-up. -1 and 7 are clamped to 0
        // and 3 before they are stored, and the repeated 1 shows that an unchanged value is stored
        // again.
        const Row rows[] = {{2, 1400, 2}, {-1, 400, 0}, {7, 2000, 3}, {1, 800, 1}, {1, 800, 1}, {0, 400, 0}};
        // Starts from the stores already made during loading, so the loop counts just those the
        // callback adds.
        int stores = static_cast<int>(CallsAt(pin, PIN_IFACE_HOST, PIN_STORE_INT_SETTING).size());
        for (const Row& row : rows) {
            // the old value and the user data carry nothing
            density(12345, row.value, reinterpret_cast<void*>(0x1));
            EXPECT_EQ(plugin.Var<int32_t>("CurrentSnowFlakes"), row.flakes) << row.value;
            const std::vector<PinCall> now = CallsAt(pin, PIN_IFACE_HOST, PIN_STORE_INT_SETTING);
            ASSERT_EQ(static_cast<int>(now.size()), ++stores) << "stored on every call";
            EXPECT_STREQ(now.back().text, "SNWDNS");
            EXPECT_EQ(static_cast<int32_t>(now.back().args[0]), row.stored);
        }
    });
}

TEST(SettingsCallbacks, VisibilitySwitchesSnowAndStoresNothing) {
    InFreshProcess([] {
        Pin pin = Pin::Load();
        pin.tolvanePresent(1);
        Plugin plugin = Plugin::Load();
        plugin.onModLoad();
        auto visibility = Function<ChoiceFn>(plugin.lib, "OnSnowVisibilityChanged");
        // Taken after loading, so any call to the pin from here on changes the count and fails the
        // last check.
        const int calls = pin.count();
        visibility(1, 0, nullptr);
        EXPECT_FALSE(plugin.Var<bool>("SnowVisible"));
        // The second argument is the new value and any non-zero number means on: 5 works like 1.
        // The first argument says 0 here and must not matter.
        visibility(0, 5, nullptr);
        EXPECT_TRUE(plugin.Var<bool>("SnowVisible"));
        EXPECT_EQ(pin.count(), calls) << "nothing reaches the host";
    });
}

TEST(SettingsEntries, WithoutTheComponentNothingIsReadOrStored) {
    InFreshProcess([] {
        Pin pin = Pin::Load();
        // Level 0 would give 400 flakes if it were read, so the 1500 expected below shows that the
        // host's answer was not used.
        pin.storedInt(1, 0);
        Plugin plugin = Plugin::Load();
        plugin.onModLoad();
        EXPECT_EQ(plugin.Var<void*>("tolvane"), nullptr);
        EXPECT_TRUE(CallsAt(pin, PIN_IFACE_HOST, PIN_LOAD_INT_SETTING).empty());
        EXPECT_TRUE(CallsAt(pin, PIN_IFACE_HOST, PIN_STORE_INT_SETTING).empty());
        EXPECT_TRUE(CallsAt(pin, PIN_IFACE_TOLVANE, PIN_ADD_CHOICE_ENTRY).empty());
        EXPECT_EQ(plugin.Var<int32_t>("CurrentSnowFlakes"), 1500);
        EXPECT_TRUE(plugin.Var<bool>("SnowVisible"));
        // The flake store does not depend on the component: snow can still run with its starting
        // count and visibility.
        EXPECT_NE(plugin.Var<void*>("SnowFlakesArray"), nullptr);
    });
}

}  // namespace
