// Config and ConfigEntry of the real plug-in (linked as the shared library it
// ships as), against a recording store and against the testbed's files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "vardsnow/config.h"
#include "flag_bytes.h"
#include "recording_store.h"
#include "zorv_testbed.h"

namespace {

// Registers a recording store before each test body and withdraws it afterwards, so a Config built
// in the body finds it. GoogleTest makes a new fixture for each test, so values and recorded calls
// do not carry over from one test to the next.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override { ZorvRegisterInterface("ZorvConfig", store.Object()); }
    // Withdrawn while the store still exists: it is a member and dies with the fixture right after
    // this.
    void TearDown() override { ZorvRegisterInterface("ZorvConfig", nullptr); }

    // Puts the text straight into the store's map, so it is not recorded as a write and marks
    // nothing as needing a save.
    void Stored(const char* section, const char* key, const char* value) { store.values[{section, key}] = value; }
    // operator[] adds an empty entry for a key that is absent, so asking for an unwritten key
    // changes the store for later reads.
    std::string Value(const char* section, const char* key) { return store.values[{section, key}]; }

    RecordingStore store;
};

TEST_F(ConfigTest, ConstructionCreatesAndLoadsTheStoreWithNothingToSave) {
    Config cfg("Mod");
    ASSERT_EQ(store.calls.size(), 2u);
    EXPECT_EQ(store.calls[0].slot, kCreateStore);
    EXPECT_EQ(store.calls[1].slot, kLoadStore);
    EXPECT_EQ(store.calls[1].name, "Mod");
    EXPECT_TRUE(cfg.bInitialized);
    EXPECT_FALSE(cfg.bNeedsSave);
    EXPECT_EQ(cfg.hStore, reinterpret_cast<void*>(0xC0FFEE));
    // The constructor has already set bInitialized and left bNeedsSave clear, so neither call has
    // work to do.
    cfg.Init();
    cfg.Save();
    EXPECT_EQ(store.calls.size(), 2u) << "Init and Save on a fresh Config call nothing";
}

TEST_F(ConfigTest, ReadsWithADefaultWriteAMissingValueBackAndSaveAtOnce) {
    Config cfg("Mod");
    store.Clear();
    EXPECT_EQ(cfg.GetInt("Count", 7, "General"), 7);
    EXPECT_EQ(Value("General", "Count"), "7");
    EXPECT_EQ(store.Count(kSaveStore), 1);
    // The other default, 9, shows where the answer comes from: the 7 written back by the first
    // read wins.
    EXPECT_EQ(cfg.GetInt("Count", 9, "General"), 7);
    EXPECT_EQ(store.Count(kWriteValue), 1) << "a present value is not written again";
    EXPECT_EQ(store.Count(kSaveStore), 1);

    struct Row {
        const char* stored;
        int asInt;
        bool asBool;
    };
    // Numbers are read from the leading digits, and a bool is that number compared with 0. So
    // "12abc" is 12 and true, while "true" and "yes" have no digits and give false, even though
    // the default passed is true.
    for (const Row r : {Row{"12abc", 12, true}, Row{"abc", 0, false}, Row{"2", 2, true}, Row{"true", 0, false},
                        Row{"yes", 0, false}}) {
        Stored("S", "k", r.stored);
        EXPECT_EQ(cfg.GetInt("k", 5, "S"), r.asInt) << r.stored;
        EXPECT_EQ(cfg.GetBool("k", true, "S"), r.asBool) << r.stored;
        EXPECT_EQ(Value("S", "k"), r.stored) << "never rewritten";
    }

    EXPECT_EQ(cfg.GetFloat("Half", 0.5f, "F"), 0.5f);
    EXPECT_EQ(Value("F", "Half"), "0.500000");
    // The nearest float to 1e20 has 21 digits before the point; with the point and one decimal
    // that makes the 23 characters kept. The cut only loses zeros, so the value still reads back
    // equal.
    EXPECT_EQ(cfg.GetFloat("Big", 1e20f, "F"), 1e20f);
    EXPECT_EQ(Value("F", "Big"), "100000002004087734272.0") << "cut to 23 characters";
    EXPECT_EQ(cfg.GetBool("On", true, "B"), true);
    EXPECT_EQ(Value("B", "On"), "1");

    // For a missing value the result is the caller's own pointer, so it lasts only as long as the
    // default passed in.
    const char* def = "fallback";
    EXPECT_EQ(cfg.GetString("Name", def, "T"), def) << "the very pointer passed";
    const char* present = cfg.GetString("Name", "other", "T");
    EXPECT_STREQ(present, "fallback");
    EXPECT_NE(present, def) << "the store's own text";
}

TEST_F(ConfigTest, AReadLeavesEarlierWritesUnsavedAndSaveSavesOnce) {
    Config cfg("Mod");
    ConfigEntry* e = cfg.Bind("Count", 1, "General");
    store.Clear();
    e->SetInt(2);
    EXPECT_TRUE(cfg.bNeedsSave);
    // Planted first so the read finds a value: a missing one would be written back and saved at
    // once, taking the pending SetInt with it.
    Stored("General", "Other", "5");
    EXPECT_EQ(cfg.GetInt("Other", 0, "General"), 5);
    EXPECT_EQ(store.Count(kSaveStore), 0);
    cfg.Save();
    cfg.Save();
    EXPECT_EQ(store.Count(kSaveStore), 1);
    EXPECT_FALSE(cfg.bNeedsSave);
}

TEST_F(ConfigTest, BindTakesTheStoredValueWithoutMakingTheStoreNeedSaving) {
    Config cfg("Mod");
    Stored("General", "Count", "42");
    // Clear drops the recorded calls but keeps the values: the Bind below still finds 42.
    store.Clear();
    ConfigEntry* e = cfg.Bind("Count", 7, "General");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->nValue, 42);
    EXPECT_EQ(e->fValue, 42.0f);
    EXPECT_STREQ(e->szValue, "42");
    EXPECT_STREQ(e->szDefault, "7");
    EXPECT_TRUE(e->bNotDefault);
    EXPECT_TRUE(e->bHasValue);
    EXPECT_EQ(e->pOwner, &cfg);
    EXPECT_EQ(store.Count(kWriteValue), 1) << "the same text is written back";
    EXPECT_EQ(store.Count(kSaveStore), 0);
    EXPECT_FALSE(cfg.bNeedsSave);
    EXPECT_EQ(Config::pLastEntry, e);

    // Already needing a save before the Bind: it saves.
    cfg.bNeedsSave = true;
    cfg.Bind("Count", 7, "General");
    EXPECT_EQ(store.Count(kSaveStore), 1);
}

TEST_F(ConfigTest, BindWritesAndSavesTheDefaultWhenNothingIsStored) {
    Config cfg("Mod");
    store.Clear();
    ConfigEntry* i = cfg.Bind("Count", 7, "General");
    EXPECT_STREQ(i->szValue, "7");
    EXPECT_FALSE(i->bNotDefault);
    EXPECT_EQ(store.Count(kSaveStore), 1);
    ConfigEntry* f = cfg.Bind("Half", 0.5f, "General");
    EXPECT_STREQ(f->szValue, "0.500000");
    // The integer view truncates, so 0.5 gives 0 while the text keeps the fraction.
    EXPECT_EQ(f->nValue, 0);
    ConfigEntry* t = cfg.Bind("Name", "snow", "General");
    EXPECT_STREQ(t->szValue, "snow");
    EXPECT_EQ(Value("General", "Name"), "snow");
    ConfigEntry* c = cfg.Bind("Colour", rgba_t{255, 255, 255, 255}, "General");
    EXPECT_STREQ(c->szValue, "255 255 255 255");
    EXPECT_EQ(c->nValue, 255) << "the setter's red component; the packed colour only comes from a stored text";
    // One save for each of the four Binds, since none of their keys was stored.
    EXPECT_EQ(store.Count(kSaveStore), 4);
}

// Bools compare by truth, numbers by value, text with case, and colours by their parsed
// components, so differently written texts can still equal the default.
TEST_F(ConfigTest, BindComparesTheStoredValueWithTheDefaultByType) {
    Config cfg("Mod");
    Stored("S", "b", "5");
    EXPECT_FALSE(cfg.Bind("b", true, "S")->bNotDefault) << "5 counts as true";
    Stored("S", "f", "nan");
    EXPECT_TRUE(cfg.Bind("f", NAN, "S")->bNotDefault) << "NaN always differs";
    Stored("S", "t", "Snow");
    EXPECT_TRUE(cfg.Bind("t", "snow", "S")->bNotDefault);
    // A missing fourth number means alpha 255, so both texts are opaque white. Here nValue holds
    // the packed colour, because the value came from stored text.
    for (const char* white : {"255 255 255 255", "255 255 255"}) {
        Stored("S", "c", white);
        ConfigEntry* c = cfg.Bind("c", rgba_t{255, 255, 255, 255}, "S");
        EXPECT_FALSE(c->bNotDefault) << white;
        EXPECT_EQ(static_cast<uint32_t>(c->nValue), 0xFFFFFFFFu) << white;
    }
    // Binding the same key again makes another entry instead of returning the first, and
    // pLastEntry moves to the newest.
    ConfigEntry* first = cfg.Bind("c", rgba_t{0, 0, 0, 0}, "S");
    ConfigEntry* second = cfg.Bind("c", rgba_t{0, 0, 0, 0}, "S");
    EXPECT_NE(first, second);
    EXPECT_EQ(Config::pLastEntry, second);
}

TEST_F(ConfigTest, SettersSkipTheValueTheyHoldExceptNaN) {
    Config cfg("Mod");
    ConfigEntry* e = cfg.Bind("n", 3, "S");
    cfg.Save();
    store.Clear();
    e->SetInt(3);
    EXPECT_EQ(store.Count(kWriteValue), 0);
    EXPECT_FALSE(cfg.bNeedsSave);
    // The entry holds 3, so the first SetBool(false) writes "0"; the second finds 0 already held
    // and writes nothing.
    e->SetBool(false);
    EXPECT_STREQ(e->szValue, "0");
    e->SetBool(false);
    EXPECT_EQ(store.Count(kWriteValue), 1);
    // NaN never equals itself, so the check for an unchanged value cannot match and both calls
    // write: 1 + 2 = 3. Its integer view is 0.
    e->SetFloat(NAN);
    e->SetFloat(NAN);
    EXPECT_EQ(store.Count(kWriteValue), 3);
    EXPECT_EQ(e->nValue, 0);
    // 3e9 is above INT32_MAX (2147483647) and saturates; -2.75 below is cut towards zero, giving
    // -2 and not -3.
    e->SetFloat(3e9f);
    EXPECT_EQ(e->nValue, INT32_MAX);
    e->SetFloat(-2.75f);
    EXPECT_EQ(e->nValue, -2);
    EXPECT_STREQ(e->szValue, "-2.750000");
}

TEST_F(ConfigTest, SetStringKeeps382CharactersAndWritesAgainForTheLongText) {
    Config cfg("Mod");
    ConfigEntry* e = cfg.Bind("s", "", "S");
    const std::string text(400, 'q');
    store.Clear();
    e->SetString(text.c_str());
    EXPECT_EQ(std::string(e->szValue), std::string(382, 'q'));
    // The full 400 characters are compared with the 382 held, so they never match and each call
    // writes. The 382-character text below does match and is skipped.
    e->SetString(text.c_str());
    EXPECT_EQ(store.Count(kWriteValue), 2);
    e->SetString(std::string(382, 'q').c_str());
    EXPECT_EQ(store.Count(kWriteValue), 2);
    e->SetString("12.5x");
    EXPECT_EQ(e->nValue, 12);
    EXPECT_EQ(e->fValue, 12.5f);
}

TEST_F(ConfigTest, SetColorWritesEitherTextForm) {
    Config cfg("Mod");
    ConfigEntry* e = cfg.Bind("c", rgba_t{0, 0, 0, 0}, "S");
    e->SetColor(rgba_t{255, 0, 0, 255}, false);
    EXPECT_STREQ(e->szValue, "255 0 0 255");
    EXPECT_EQ(e->nValue, 255);
    EXPECT_EQ(e->fValue, 255.0f);
    e->SetColor(rgba_t{255, 0, 0, 255}, true);
    EXPECT_STREQ(e->szValue, "1.000 0.000 0.000 1.000");
    // Each component is divided by 255 and written with three decimals: 32 / 255 = 0.1255 becomes
    // "0.125" and 128 / 255 = 0.50196 becomes "0.502". Reading back can therefore lose a step, as
    // red does here, while 0.502 * 255 = 128.01 returns to 128.
    e->SetColor(rgba_t{32, 0, 128, 255}, true);
    EXPECT_STREQ(e->szValue, "0.125 0.000 0.502 1.000");
    const rgba_t back = UnpackColor(static_cast<uint32_t>(e->ParseColor()));
    EXPECT_EQ(back.r, 31) << "0.125 * 255 = 31.875, truncated";
    EXPECT_EQ(back.g, 0);
    EXPECT_EQ(back.b, 128);
    EXPECT_EQ(back.a, 255);
}

TEST_F(ConfigTest, ParseColorReadsIntegerFormsFirstThenFractions) {
    Config cfg("Mod");
    ConfigEntry* e = cfg.Bind("c", "", "S");
    struct Row {
        const char* text;
        bool found;
        rgba_t color;
    };
    // Integers are tried first, so "1 1 1" is nearly black and not white. "1.0 0.5 0" fails as
    // integers and is read as fractions, where 0.5 * 255 = 127.5 is cut to 127. Components outside
    // 0 to 255, or 0 to 1 for fractions, refuse the whole text.
    const Row rows[] = {
        {"255 0 0", true, {255, 0, 0, 255}},   {"255 0 0 128", true, {255, 0, 0, 128}},
        {"1.0 0.5 0", true, {255, 127, 0, 255}}, {"0.5 0.5 0.5 0.5", true, {127, 127, 127, 127}},
        {"1 1 1", true, {1, 1, 1, 255}},       {"256 0 0", false, {}},
        {"-1 0 0", false, {}},                 {"255 255", false, {}},
        {"255,0,0", false, {}},                {"", false, {}},
        {"1.5 0 0", false, {}},
        // Beyond int: refused on every libc, where %d would wrap or saturate.
        {"4294967296 0 0", false, {}},          {"-4294967295 0 0 255", false, {}},
        {"0 0 99999999999999999999999", false, {}},
    };
    for (const Row& r : rows) {
        // Copied straight into the entry, past the setters, so that ParseColor alone is
        // responsible for what happens to nValue.
        strcpy(e->szValue, r.text);
        // A marker that no row expects as its colour, so a refused text can be told from a parsed
        // one.
        e->nValue = 0x0BADF00D;
        const int result = e->ParseColor();
        EXPECT_EQ(result, e->nValue) << r.text;
        if (r.found) {
            EXPECT_EQ(static_cast<uint32_t>(result), PackColor(r.color)) << r.text;
        } else {
            EXPECT_EQ(result, 0x0BADF00D) << r.text << " leaves nValue alone";
        }
    }
}

// Numbers beyond int saturate to its range, the same on every libc (atoi
// is undefined there: glibc on x86_64 wraps 4294967296 to 0).
TEST_F(ConfigTest, NumbersBeyondIntSaturate) {
    Config cfg("Mod");
    Stored("S", "big", "4294967296");
    Stored("S", "huge", "99999999999999999999999");
    // Just past a whole turn of 32 bits: wrapping would give -1 instead of the lower limit.
    Stored("S", "low", "-4294967297");
    EXPECT_EQ(cfg.GetInt("big", 0, "S"), INT32_MAX);
    EXPECT_EQ(cfg.GetInt("huge", 0, "S"), INT32_MAX);
    EXPECT_EQ(cfg.GetInt("low", 0, "S"), INT32_MIN);
    EXPECT_TRUE(cfg.GetBool("big", false, "S")) << "4294967296 is not 0";
    ConfigEntry* e = cfg.Bind("t", "", "S");
    e->SetString("-99999999999");
    EXPECT_EQ(e->nValue, INT32_MIN);
    // Leading blanks and the plus sign are accepted and the letters end the number, which is one
    // above INT32_MAX.
    e->SetString("  +2147483648xyz");
    EXPECT_EQ(e->nValue, INT32_MAX);
}

// Applying the stored text writes to the store; a store that frees the text
// it handed out on a write must not have that text read afterwards.
TEST_F(ConfigTest, BindReadsNoStoredTextAfterWritingToTheStore) {
    store.freeOnWrite = true;
    Config cfg("Mod");
    Stored("S", "text", "stored value");
    Stored("S", "same", "default");
    Stored("S", "colour", "1 2 3 4");
    Stored("S", "n", "5");
    // Bind writes the stored text back, which frees the pointer it was read through. Both szValue
    // and the comparison with the default must therefore come from a copy, or be settled before
    // the write.
    ConfigEntry* text = cfg.Bind("text", "default", "S");
    EXPECT_STREQ(text->szValue, "stored value");
    EXPECT_TRUE(text->bNotDefault);
    EXPECT_FALSE(cfg.Bind("same", "default", "S")->bNotDefault);
    // Only the alpha differs, 4 against 5, so the comparison has to cover all four components.
    EXPECT_TRUE(cfg.Bind("colour", rgba_t{1, 2, 3, 5}, "S")->bNotDefault);
    EXPECT_TRUE(cfg.Bind("n", 4, "S")->bNotDefault);
    EXPECT_STREQ(cfg.GetString("missing", "d", "S"), "d");
    EXPECT_EQ(PackColor(cfg.GetColor("colour", rgba_t{}, "S")), PackColor(rgba_t{1, 2, 3, 4}));
}

// Another module may set the flags' bytes directly: any non-zero byte is on.
TEST_F(ConfigTest, AnyNonZeroFlagByteIsOn) {
    for (const unsigned char byte : testing_support::kOnFlagBytes) {
        SCOPED_TRACE(int{byte});
        Config cfg("Mod");
        Stored("S", "n", "5");
        // memset places the raw byte; assigning to the bool would turn any non-zero value into 1
        // and test nothing new.
        memset(&cfg.bInitialized, byte, 1);
        // The stored 5 differs from the default 0, so a flag taken as off could not pass
        // unnoticed.
        EXPECT_EQ(cfg.GetInt("n", 0, "S"), 5);
        store.Clear();
        memset(&cfg.bNeedsSave, byte, 1);
        cfg.Save();
        EXPECT_EQ(store.Count(kSaveStore), 1);
    }
}

TEST_F(ConfigTest, GetColorReadsOnceWithoutAnEntry) {
    Config cfg("Mod");
    store.Clear();
    const rgba_t got = cfg.GetColor("c", rgba_t{1, 2, 3, 4}, "S");
    EXPECT_EQ(PackColor(got), PackColor(rgba_t{1, 2, 3, 4}));
    EXPECT_EQ(Value("S", "c"), "1 2 3 4");
    EXPECT_EQ(store.Count(kSaveStore), 1);
    // A single number is no colour in either text form, so its integer value stands as the packed
    // colour. The key is present, so nothing is saved.
    Stored("S", "d", "12");
    store.Clear();
    EXPECT_EQ(PackColor(cfg.GetColor("d", rgba_t{9, 9, 9, 9}, "S")), 12u) << "the leading integer as a packed colour";
    EXPECT_EQ(store.Count(kSaveStore), 0);
    EXPECT_FALSE(cfg.bNeedsSave);
}

TEST_F(ConfigTest, EntryGetStringBoundsTheCopy) {
    Config cfg("Mod");
    ConfigEntry* e = cfg.Bind("s", "hello", "S");
    char out[8];
    // The fill shows which bytes GetString touches. The size counts the terminator: 0 writes
    // nothing, 1 writes only the terminator, and 4 leaves room for "hel".
    memset(out, 'X', sizeof out);
    e->GetString(out, 0);
    EXPECT_EQ(out[0], 'X');
    e->GetString(out, 1);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], 'X');
    e->GetString(out, 4);
    EXPECT_STREQ(out, "hel");
    e->GetString(out, 8);
    EXPECT_STREQ(out, "hello");
}

TEST_F(ConfigTest, SectionsAndKeysLongerThan63AreReadAndWrittenCut) {
    Config cfg("Mod");
    const std::string longKey(80, 'k');
    ConfigEntry* e = cfg.Bind(longKey.c_str(), 5, "S");
    EXPECT_EQ(std::string(e->szKey), std::string(63, 'k'));
    e->SetInt(6);
    // The full 80-character key is passed again. If only writes cut it to 63, this read would miss
    // the stored 6 and bind the default 5.
    ConfigEntry* again = cfg.Bind(longKey.c_str(), 5, "S");
    EXPECT_EQ(again->nValue, 6) << "what was written is what is read";
}

// Without a store the getters answer zero, false or null and not the caller's default: GetInt with
// default 3 gives 0. Bind returns null, so its result needs a check before use, and pLastEntry
// stays as it was.
TEST(ConfigWithoutStore, AnswersEveryCallNeutrally) {
    ZorvRegisterInterface("ZorvConfig", nullptr);
    Config cfg("Mod");
    EXPECT_FALSE(cfg.bInitialized);
    EXPECT_EQ(cfg.GetString("k", "d", "s"), nullptr);
    EXPECT_EQ(cfg.GetInt("k", 3, "s"), 0);
    EXPECT_EQ(cfg.GetFloat("k", 3.0f, "s"), 0.0f);
    EXPECT_FALSE(cfg.GetBool("k", true, "s"));
    EXPECT_EQ(PackColor(cfg.GetColor("k", rgba_t{1, 1, 1, 1}, "s")), 0u);
    ConfigEntry* last = Config::pLastEntry;
    EXPECT_EQ(cfg.Bind("k", 3, "s"), nullptr);
    EXPECT_EQ(Config::pLastEntry, last);
    // With still no store registered, Init leaves the Config uninitialised, and Save returns
    // without one.
    cfg.Init();
    cfg.Save();
    EXPECT_FALSE(cfg.bInitialized);
}

}  // namespace
