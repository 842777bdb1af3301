// The preview's output files on their own: all or none, and a rollback that
// never takes back what another run put in place since.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "outputfile.h"
#include "temp_dir.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Two outputs over two old files, put in place; then another run replaces
// the first with its own picture, and this run rolls back (an interrupt came
// while its files were put in place). The other run's picture stays, and the
// message says so; the second output gets its old file back.
TEST(OutputFiles, ARollbackLeavesAnotherRunsFile) {
    testing_support::TempDir temp;
    const std::string a = temp.path() + "/a.png", b = temp.path() + "/b.png";
    std::ofstream(a) << "old a";
    std::ofstream(b) << "old b";
    OutputFile fa, fb;
    ASSERT_TRUE(fa.Open(a, "a.png")) << fa.Error();
    ASSERT_TRUE(fb.Open(b, "b.png")) << fb.Error();
    ASSERT_TRUE(fa.Write("new a") && fa.Complete());
    ASSERT_TRUE(fb.Write("new b") && fb.Complete());
    std::vector<OutputFile*> files{&fa, &fb};
    std::string error;
    ASSERT_TRUE(PutAllInPlace(files, error)) << error;
    EXPECT_EQ(ReadFile(a), "new a");

    const std::string other = temp.path() + "/other";
    std::ofstream(other) << "another run's a";
    ASSERT_EQ(rename(other.c_str(), a.c_str()), 0);
    RestoreAll(files, error);
    EXPECT_EQ(ReadFile(a), "another run's a");
    EXPECT_EQ(ReadFile(b), "old b");
    EXPECT_NE(error.find("a.png: another process has put its own file there since; left as it is"), std::string::npos)
        << error;
    struct stat st {};
    int left = 0;
    for (const char* name : {"a.png", "b.png"}) left += stat((temp.path() + "/" + name).c_str(), &st) == 0 ? 1 : 0;
    EXPECT_EQ(left, 2);
}

// Kept, the new files stay and nothing swapped aside is left beside them.
TEST(OutputFiles, KeptFilesLeaveNothingAside) {
    testing_support::TempDir temp;
    const std::string a = temp.path() + "/a.png";
    std::ofstream(a) << "old a";
    OutputFile fa;
    ASSERT_TRUE(fa.Open(a, "a.png") && fa.Write("new a") && fa.Complete());
    std::vector<OutputFile*> files{&fa};
    std::string error;
    ASSERT_TRUE(PutAllInPlace(files, error)) << error;
    KeepAll(files);
    EXPECT_EQ(ReadFile(a), "new a");
    EXPECT_EQ(rmdir(temp.path().c_str()), -1);
    EXPECT_EQ(unlink(a.c_str()), 0);
    EXPECT_EQ(rmdir(temp.path().c_str()), 0) << "something was left beside a.png";
    ASSERT_EQ(mkdir(temp.path().c_str(), 0700), 0);
}

}  // namespace
