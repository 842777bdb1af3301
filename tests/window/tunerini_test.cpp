// The tuner's file as the window rewrites it: what stays as it was, what
// changes, and that what it writes reads back as it was meant.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tunerini.h"
#include "vardsnow/snow.h"

namespace {

// Tests the tuner file's text handling on strings held in memory. The table test hands
// WriteTunerText an old text and a set of values, compares the whole new text, then reads it back
// into fresh values, so writer and reader are checked against each other. The other tests take
// number formatting and clamped reading alone.
TunerValues Blizzard(float windX) {
    TunerValues v;
    v.preset = 2;
    v.look = kVardSnowLookBlizzard;
    // 0.06 is the preset's own windX, so the cases that pass it expect no WindX line; 0.5 and 0.25
    // differ from it and expect one.
    v.look.windX = windX;
    return v;
}

TEST(TunerIni, ARewriteChangesOnlyTheLinesOfWhatChanged) {
    const struct {
        const char* what;
        const char* before;
        TunerValues values;
        const char* after;
    } cases[] = {
        {"an empty file gains the section", "", Blizzard(0.06f), "[Look]\nPreset = blizzard\n"},
        {"the value's comment and spacing stay, CR LF stays",
         "; top\r\n[Look]\r\n  Preset=gentle   ; which\r\n\r\n[Other]\r\nA = 1\r\n", Blizzard(0.5f),
         "; top\r\n[Look]\r\n  Preset=blizzard   ; which\r\nWindX = 0.5\r\n\r\n[Other]\r\nA = 1\r\n"},
        {"a key given twice: the last is read, and the only one left",
         "[Look]\nWindX = 1\nPreset = blizzard\nWindX = 2\n", Blizzard(0.25f),
         "[Look]\nPreset = blizzard\nWindX = 0.25\n"},
        {"a knob back at the preset's value goes; a commented one stays",
         "[Look]\n; WindX = 0.3\nPreset = blizzard\nWindX = 0.3\n# end\n", Blizzard(0.06f),
         "[Look]\n; WindX = 0.3\nPreset = blizzard\n# end\n"},
        {"a last line without its end", "[Snow]\nFlakesPerBatch = 7", [] {
             // The preset keeps its default here, which the expected text writes as none; the old
             // last line first gets its missing line end.
             TunerValues v;
             v.flakesPerBatch = 32;
             return v;
         }(),
         "[Snow]\nFlakesPerBatch = 32\n\n[Look]\nPreset = none\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WriteTunerText(c.before, c.values), c.after) << c.what;
        TunerValues back;
        ReadTunerText(WriteTunerText(c.before, c.values), back);
        // Compared byte by byte, so a float off in its last bit fails too.
        EXPECT_EQ(memcmp(&back.look, &c.values.look, sizeof back.look), 0) << c.what << ": reads back";
        EXPECT_EQ(back.preset, c.values.preset) << c.what;
    }
}

TEST(TunerIni, KnobsAreWrittenShortAndReadBackBitForBit) {
    for (float v : {0.012f, 0.1f, 1.0f / 3.0f, 999.9f, -0.7f, 1e-7f, 0.2f}) {
        const std::string text = FormatKnob(v);
        // strtod gives a double; narrowed to float it has to be the very same value, which for 1/3
        // takes more digits than for 0.012.
        EXPECT_EQ(static_cast<float>(strtod(text.c_str(), nullptr)), v) << text;
        EXPECT_LE(text.size(), 15u) << text;
    }
    EXPECT_EQ(FormatKnob(0.012f), "0.012");
}

TEST(TunerIni, ReadingClampsAsTheTunerDoesAndSkipsWhatIsNoNumber) {
    TunerValues v;
    // WindX 5 comes down to 1 and FlakeSize 0.1 goes up to 0.25, while Gust keeps what the preset
    // gave it.
    ReadTunerText("[Look]\nPreset = GENTLE\nWindX = 5\nFlakeSize = 0.1\nGust = lots\nFieldScale = 0\n[Snow]\nFlakesPerBatch = 9000\n", v);
    EXPECT_EQ(v.preset, 1) << "a preset in any case";
    EXPECT_EQ(v.look.windX, 1.0f);
    EXPECT_EQ(v.look.flakeSize, 0.25f) << "between 0 and the low end: the low end, as the tuner takes it";
    EXPECT_EQ(v.look.gust, kVardSnowLookGentle.gust) << "not a number: the preset's";
    EXPECT_EQ(v.look.fieldScale, 0.0f) << "0 where the row takes it";
    EXPECT_EQ(v.flakesPerBatch, kMaxFlakesPerBatch);
    EXPECT_EQ(ClampKnob(VardSnowLookKnobOf("CoverFade"), 1e30f), 1000.0f);
    EXPECT_EQ(ClampKnob(VardSnowLookKnobOf("WindY"), -__builtin_inff()), -1.0f);
}

}  // namespace
