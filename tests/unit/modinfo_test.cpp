/*
 * Checks how a ModInfo record is built from four texts: the version split into 16-bit numbers,
 * long texts cut to their fields, and the id put in lower case. The table cases read the parsed
 * numbers, while the layout tests build the record over patterned storage and look at raw bytes by
 * offset. The version macros at the end are checked by the compiler alone, so a mistake there
 * stops the build.
 */
#include "vardsnow/platform/modinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct VersionCase {
    const char* text;
    uint16_t major, minor, patch, build;
};

class VersionParsing : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionParsing, GivesTheFourNumbers) {
    const VersionCase& c = GetParam();
    const ModInfo info("id", "name", c.text, "author");
    EXPECT_EQ(info.major, c.major);
    EXPECT_EQ(info.minor, c.minor);
    EXPECT_EQ(info.patch, c.patch);
    EXPECT_EQ(info.build, c.build);
}

// Parsing stops at the first part that is not a number and leaves the rest 0, so 3.x gives 3 and
// v1.2 gives nothing. In the last row the dots and digits of 1.2.3. take six characters and
// sixteen zeros follow, so the 23rd character is the 4 and 567 is dropped.
INSTANTIATE_TEST_SUITE_P(Table, VersionParsing,
                         ::testing::Values(VersionCase{"1.0", 1, 0, 0, 0}, VersionCase{"2.5.1", 2, 5, 1, 0},
                                           VersionCase{"1.2.3.4.5", 1, 2, 3, 4}, VersionCase{"7", 7, 0, 0, 0},
                                           VersionCase{"3.x", 3, 0, 0, 0}, VersionCase{"", 0, 0, 0, 0},
                                           VersionCase{"v1.2", 0, 0, 0, 0},
                                           // 16 bits: 70000 keeps 70000 - 65536
                                           VersionCase{"70000.65537", 4464, 1, 0, 0},
                                           VersionCase{"70000", 4464, 0, 0, 0},
                                           // beyond 32 bits: the same low 16 bits on every target
                                           VersionCase{"4294967297.2", 1, 2, 0, 0},
                                           VersionCase{"99999999999999999999.1", 0xFFFF, 1, 0, 0},
                                           VersionCase{"-1.0", 0xFFFF, 0, 0, 0},
                                           // beyond 64 bits: still the low 16 bits, never a saturated 65535
                                           VersionCase{"18446744073709551616.1", 0, 1, 0, 0},
                                           VersionCase{"18446744073709551621", 5, 0, 0, 0},
                                           // the 23rd character is the last one parsed
                                           VersionCase{"1.2.3.00000000000000004567", 1, 2, 3, 4}));

// Bytes behind a terminator are the record's old ones; start from a known pattern.
ModInfo* BuildOver(unsigned char (&storage)[sizeof(ModInfo)], const char* id, const char* name, const char* version,
                   const char* author) {
    // The fill must come before the constructor runs. The parameter is a reference to the array,
    // so sizeof gives the whole record and not a pointer's size.
    memset(storage, 0xAB, sizeof storage);
    return new (storage) ModInfo(id, name, version, author);
}

// The offsets checked are the last byte of each field: id 0 to 47, name 48 to 95, version 96 to
// 119, author 120 to 167. A field holds one character less than its size, so the 47-character name
// just fits uncut.
TEST(ModInfoRecord, CutsTextsToTheirFieldsAndTerminatesThem) {
    const std::string s47(47, 'n');
    const std::string s60 = std::string(47, 'a') + "0123456789abc";
    alignas(ModInfo) unsigned char storage[sizeof(ModInfo)];
    ModInfo* info = BuildOver(storage, s60.c_str(), s47.c_str(), "1.2.3.4-and-a-long-tail-that-is-cut", s60.c_str());
    EXPECT_EQ(std::string(info->id), std::string(47, 'a'));
    EXPECT_EQ(std::string(info->name), s47);
    EXPECT_EQ(std::string(info->version), std::string("1.2.3.4-and-a-long-tail-that-is-cut").substr(0, 23));
    EXPECT_EQ(std::string(info->author), std::string(47, 'a'));
    EXPECT_EQ(storage[47], 0);
    EXPECT_EQ(storage[95], 0);
    EXPECT_EQ(storage[119], 0);
    EXPECT_EQ(storage[167], 0);
}

TEST(ModInfoRecord, LeavesBytesBehindTheTerminatorAlone) {
    alignas(ModInfo) unsigned char storage[sizeof(ModInfo)];
    BuildOver(storage, "ab", "n", "1.0", "x");
    EXPECT_EQ(storage[2], 0);
    EXPECT_EQ(storage[3], 0xAB);
    EXPECT_EQ(storage[46], 0xAB);
    // The field's last byte is zeroed even for a short text, while bytes 3 to 46 keep the old
    // pattern.
    EXPECT_EQ(storage[47], 0);
}

TEST(ModInfoRecord, LowerCasesOnlyTheIdAndOnlyAsciiCapitals) {
    // The @ and [ sit right beside A and Z in ASCII, so a range test that is off by one would
    // change them. The two high bytes are one UTF-8 capital and must pass through untouched.
    const ModInfo info("Net.HALVEK-09_@[Z]\xC3\x84", "VardSnow", "1.0", "Halvek & Tornby");
    EXPECT_STREQ(info.id, "net.halvek-09_@[z]\xC3\x84");
    EXPECT_STREQ(info.name, "VardSnow");
    EXPECT_STREQ(info.author, "Halvek & Tornby");
}

}  // namespace

// The version macros are plain arithmetic, so they work inside #if as well
// as in code.
#include "vardsnow/version.h"
#if !VARDSNOW_VERSION_AT_LEAST(VARDSNOW_VERSION_MAJOR, VARDSNOW_VERSION_MINOR, VARDSNOW_VERSION_PATCH) || \
    VARDSNOW_VERSION_AT_LEAST(VARDSNOW_VERSION_MAJOR + 1, 0, 0) || !VARDSNOW_VERSION_AT_LEAST(1, 3, 0) || \
    VARDSNOW_VERSION_NUMBER(2, 0, 0) <= VARDSNOW_VERSION_NUMBER(1, 255, 255)
#error "the version macros do not compare as numbers inside #if"
#endif
// Minor and patch have eight bits each: 1.255.255 is 0x01FFFF, one below 2.0.0 at 0x020000, so the
// order holds while neither passes 255.
static_assert(VARDSNOW_VERSION_NUMBER(1, 2, 3) == 0x010203u, "(major << 16) | (minor << 8) | patch");
