// The logger against a recording stand-in for liblog's __android_log_write.
#include "vardsnow/logger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flag_bytes.h"

namespace {

// One captured call. The strings are copies, so a record keeps the text it had at the call even
// when the caller's buffer changes later.
struct Written {
    int prio;
    std::string tag;
    std::string text;
};
std::vector<Written> written;

}  // namespace

// Takes the place of the platform function at link time, so the logger's writes land in the vector
// above. Both pointers must be non-null, since each one builds a std::string.
extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
    written.push_back({prio, tag, text});
    return 1;
}

namespace {

class LoggerTest : public ::testing::Test {
protected:
    // The vector is shared by the tests of a process, so without this an earlier test's records
    // would add to the counts.
    void SetUp() override { written.clear(); }
    Logger log;
};

TEST_F(LoggerTest, StartsEnabledUnderTheHostTag) {
    log.Info("hello %d", 7);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].prio, 4);
    EXPECT_EQ(written[0].tag, "Zorv Mod");
    EXPECT_EQ(written[0].text, "hello 7");
    EXPECT_EQ(logger->tag, std::string("Zorv Mod"));
    EXPECT_TRUE(logger->enabled);
}

TEST_F(LoggerTest, EveryFormWritesAtItsPriority) {
    log.Error("e");
    log.Print(LogP_Warn, "w");
    log.PrintTag(LogP_Debug, "other", "d");
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].prio, 6);
    EXPECT_EQ(written[1].prio, 5);
    EXPECT_EQ(written[2].prio, 3);
    EXPECT_EQ(written[2].tag, "Zorv Mod") << "PrintTag writes under the logger's own tag";
}

TEST_F(LoggerTest, CutsALongMessageAfter2047Bytes) {
    const std::string message(3000, 'x');
    log.Info("%s", message.c_str());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].text, std::string(2047, 'x'));
}

TEST_F(LoggerTest, ADisabledLoggerFormatsAndWritesNothing) {
    // The second call would turn output back on if the method flipped the flag instead of storing
    // its argument.
    log.ToggleOutput(false);
    log.ToggleOutput(false);
    // %n would store through the pointer if the message were formatted.
    int stored = -1;
    log.Info("%n", &stored);
    log.Error("%n", &stored);
    log.Print(LogP_Info, "x");
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(stored, -1);
    log.ToggleOutput(true);
    log.ToggleOutput(true);
    log.Info("back");
    EXPECT_EQ(written.size(), 1u);
}

// Another module may set the flag's byte directly; any non-zero byte is on,
// with every compiler (clang on ARM would test bit 0 of a bool alone).
TEST_F(LoggerTest, AnyNonZeroEnabledByteIsOn) {
    for (const unsigned char byte : testing_support::kOnFlagBytes) {
        written.clear();
        // Set as a raw byte, because assigning to a bool would turn any non-zero value into 1.
        memset(&log.enabled, byte, 1);
        log.Info("on");
        EXPECT_EQ(written.size(), 1u) << "byte " << int{byte};
    }
    memset(&log.enabled, 0, 1);
    // The list still holds the loop's last message, so a size of 1 means this call added nothing.
    log.Info("off");
    EXPECT_EQ(written.size(), 1u);
}

TEST_F(LoggerTest, KeepsTheTagPointerSoAChangedTextShows) {
    char tag[] = "First";
    log.SetTag(tag);
    log.Info("a");
    // The logger still points at this array, so the next write picks up the new letter.
    tag[0] = 'W';
    log.Info("b");
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].tag, "First");
    EXPECT_EQ(written[1].tag, "Wirst");
}

}  // namespace
