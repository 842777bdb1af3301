// The stb_sprintf entry points the library exports, called by a program
// linked against it, as another module would. ARMv7 faults on a paired store
// (STRD, STM) to an address that is not word-aligned, so every output starts
// at each offset within a word.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

extern "C" int stbsp_snprintf(char* buffer, int count, const char* format, ...);
extern "C" int stbsp_sprintf(char* buffer, const char* format, ...);

namespace {

TEST(ExportedFormatter, WritesAtEveryAlignmentAsSnprintfDoes) {
    alignas(8) char buffer[256 + 8];
    alignas(8) char expected[256];
    const std::string longText(150, 'w');
    for (int offset = 0; offset < 8; ++offset) {
        char* out = buffer + offset;
        snprintf(expected, sizeof expected, "%s|%d|%u|%x|%c|%5.2s|%-8d|", longText.c_str(), -123456, 4000000000u,
                 0xBEEFu, 'q', "abc", 42);
        const int n = stbsp_snprintf(out, 256, "%s|%d|%u|%x|%c|%5.2s|%-8d|", longText.c_str(), -123456, 4000000000u,
                                     0xBEEFu, 'q', "abc", 42);
        EXPECT_EQ(n, static_cast<int>(strlen(expected))) << offset;
        EXPECT_STREQ(out, expected) << offset;
        snprintf(expected, sizeof expected, "%.3f %.3f %e", 0.125, -2.5, 12345.678);
        stbsp_sprintf(out, "%.3f %.3f %e", 0.125, -2.5, 12345.678);
        EXPECT_STREQ(out, expected) << offset;
    }
}

}  // namespace
