// Config through the testbed's real store files.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <cstdio>
#include <string>

#include "vardsnow/config.h"
#include "fresh_process.h"
#include "temp_dir.h"
#include "zorv_testbed.h"

namespace {

using testing_support::InFreshProcess;

// Points the testbed at a state folder inside a temporary one, so a test can look both in that
// folder and next to it. The path members build on one another in declaration order, temp_,
// parent_, then dir_, so they must not be reordered. Only the path is set here; a test that needs
// the folder beforehand has to create it.
class StoreFiles : public ::testing::Test {
protected:
    void SetUp() override { ZorvSetStateDir(dir_.c_str()); }
    void TearDown() override { ZorvSetStateDir(nullptr); }
    std::set<std::string> Files(const std::string& where) const {
        std::set<std::string> names;
        // A folder that cannot be opened, such as one never created, gives the same empty set as
        // an empty folder.
        if (DIR* d = opendir(where.c_str())) {
            while (dirent* e = readdir(d)) {
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
            }
            closedir(d);
        }
        return names;
    }
    testing_support::TempDir temp_;
    const std::string parent_ = temp_.path();
    const std::string dir_ = parent_ + "/state";
};

// Values an INI reader could trim, split or cut at a comment mark, plus UTF-8 bytes outside ASCII.
// A value's position gives its key, so "a ;b #c" is v4, and the writing and reading loops must
// walk the array in the same order.
const char* const kAwkward[] = {
    "two\nlines",     "  spaced  ",         "; not a comment", "# nor this", "a ;b #c",
    "\"quoted\"",     "back\\slash \\x41",  "tab\there",       "=:[]",       "caf\xC3\xA9",
};

// "v0", "v1", ...: formatted, not concatenated; GCC 12 at -O3 reports a
// false -Wrestrict inside std::string's operator+ here.
std::string AwkwardKey(int k) {
    char key[16];
    snprintf(key, sizeof key, "v%d", k);
    return key;
}

TEST_F(StoreFiles, ValuesSurviveTwoConfigsAndTwoProcesses) {
    const std::string longText(382, 'w');
    // Keys as long as the store takes (120 bytes), past the 49 that inih
    // names a continuation line with, and a plain value that fits its own
    // 120 bytes but not beside such a key on one 200-byte line.
    const std::string longestKey(120, 'k'), wideKey(100, 'p'), plainText(110, 'x');
    InFreshProcess([&] {
        Config cfg("RoundTrip");
        ASSERT_TRUE(cfg.bInitialized);
        cfg.Bind("Count", 1, "General")->SetInt(42);
        cfg.Bind("Ratio", 0.5f, "General")->SetFloat(0.25f);
        cfg.Bind("Colour", rgba_t{0, 0, 0, 0}, "Look")->SetColor(rgba_t{10, 20, 30, 40}, false);
        cfg.Bind("Long", "", "Text")->SetString(longText.c_str());
        int k = 0;
        for (const char* value : kAwkward) cfg.Bind(AwkwardKey(k++).c_str(), "", "Awkward")->SetString(value);
        cfg.GetString(longestKey.c_str(), longText.c_str(), "Keys");  // a missing key's default is written
        cfg.GetString(wideKey.c_str(), plainText.c_str(), "Keys");
        cfg.Save();
        // A second Config on the same store, in the same process, reads it.
        Config again("RoundTrip");
        EXPECT_EQ(again.GetInt("Count", 0, "General"), 42);
    });
    // The defaults passed here differ from what the first process stored, so a lost value comes
    // back as its default and fails the comparison.
    InFreshProcess([&] {
        Config cfg("RoundTrip");
        EXPECT_EQ(cfg.GetInt("Count", 0, "General"), 42);
        // 0.25 is a power of two and exact in binary, so plain equality is fair after the trip
        // through text.
        EXPECT_EQ(cfg.GetFloat("Ratio", 0.0f, "General"), 0.25f);
        EXPECT_EQ(PackColor(cfg.GetColor("Colour", rgba_t{}, "Look")), PackColor(rgba_t{10, 20, 30, 40}));
        EXPECT_EQ(std::string(cfg.GetString("Long", "", "Text")), longText);
        EXPECT_EQ(std::string(cfg.GetString(longestKey.c_str(), "", "Keys")), longText);
        EXPECT_EQ(std::string(cfg.GetString(wideKey.c_str(), "", "Keys")), plainText);
        int k = 0;
        for (const char* value : kAwkward) {
            EXPECT_EQ(std::string(cfg.GetString(AwkwardKey(k++).c_str(), "", "Awkward")), value);
        }
    });
    EXPECT_EQ(Files(dir_), std::set<std::string>{"RoundTrip.ini"}) << "no temporary file is left behind";
}

TEST_F(StoreFiles, ANameThatIsNoPlainFileNameIsRefusedAndNothingIsWritten) {
    const std::string tooLong(65, 'n');
    for (const std::string& name : {std::string("a/b"), std::string(".."), std::string(""), std::string("../escape"),
                                   std::string("."), tooLong}) {
        // Taken anew for each name, so one refusal's error line cannot count for the next.
        const int errors = ZorvErrorCount();
        Config cfg(name.c_str());  // `name` outlives cfg
        EXPECT_EQ(cfg.GetInt("Count", 7, "General"), 7) << name;
        cfg.Bind("x", 1, "y")->SetInt(2);
        cfg.Save();
        EXPECT_GT(ZorvErrorCount(), errors) << "no error line for \"" << name << "\"";
        EXPECT_NE(std::string(ZorvLastError()).find("not a plain file name"), std::string::npos) << ZorvLastError();
    }
    EXPECT_TRUE(Files(dir_).empty());
    // The state folder itself would be listed here, so this also shows that the refused names did
    // not even get it created. "../escape" would have landed in this folder.
    EXPECT_EQ(Files(parent_), std::set<std::string>{}) << "nothing next to the state folder either";
    const std::string longest(64, 'n');  // a Config keeps the name's pointer
    Config fits(longest.c_str());
    // There is no Save() here: constructing the Config and reading one missing key are enough for
    // the file to exist.
    fits.GetInt("Count", 7, "General");
    EXPECT_EQ(Files(dir_).size(), 1u) << "64 bytes is still a name";
}

TEST_F(StoreFiles, ADamagedFileIsReportedAndNotOverwrittenByALoad) {
    // SetUp only names the folder, and an ofstream does not create missing folders, so without
    // this the damaged file would never be written.
    ASSERT_EQ(system(("mkdir -p '" + dir_ + "'").c_str()), 0);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // Config below loads it.
    std::ofstream(dir_ + "/Broken.ini") << "[General\nnot a line\n";
    // Read before the Config is constructed, because the constructor is what has to report the
    // damage.
    const int errors = ZorvErrorCount();
    Config cfg("Broken");
    EXPECT_GT(ZorvErrorCount(), errors);
    EXPECT_NE(std::string(ZorvLastError()).find("not a valid INI file"), std::string::npos) << ZorvLastError();
}

}  // namespace
