// vardsnow-preview's outputs and state folders: what it writes and where,
// what it refuses to replace, and the settings file it keeps.
#include "preview_support.h"

// stb_image's code, once for the preview's tests (the header has its declarations).
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

using namespace preview_testing;

TEST_F(PreviewTool, AnUnwritablePlaceIsReportedBeforeAnyWork) {
    std::ofstream(dir_ + "/plain-file") << "not a folder";
    const Outcome run = Preview(dir_, {"--png", "plain-file/snow.png"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("plain-file/snow.png"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("loaded"), std::string::npos) << "the plug-in was loaded before the check";
    EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"plain-file"});
}

// An output never replaces an input: the plug-in, a module, the host's
// files in the state folder (also one the run is yet to make), and a second
// name of another output. Refused before any work, everything left as it
// was.
TEST_F(PreviewTool, AnOutputNeverReplacesAnInput) {
    const std::string copy = dir_ + "/copy";
    std::ofstream(copy, std::ios::binary) << ReadFile(VARDSNOW_PLUGIN);
    const std::string module = dir_ + "/mod";
    std::ofstream(module, std::ios::binary) << ReadFile(OTHERGAME_MODULE);
    ASSERT_EQ(mkdir((dir_ + "/sdx").c_str(), 0700), 0);
    std::ofstream(dir_ + "/sdx/zorv-settings.ini") << "[settings]\nSNWDNS=1\n";
    ASSERT_EQ(mkdir((dir_ + "/sdy").c_str(), 0700), 0);
    std::ofstream(dir_ + "/a.png") << "a picture";
    // The stand-in game's library under a name a picture may have.
    ASSERT_EQ(symlink(GAME_LIBRARY, (dir_ + "/game").c_str()), 0);
    ASSERT_EQ(link((dir_ + "/a.png").c_str(), (dir_ + "/b.gif").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--plugin", "./copy", "--png", "copy"}, "copy is the plug-in"},
        {{"--module", "./mod", "--gif", "mod"}, "mod is a module"},
        {{"--state-dir", "sdx", "--png", "sdx/snow.png"}, "is in the state folder sdx"},
        {{"--state-dir", "sdy", "--png", "sdy/VardSnowTuner"}, "is in the state folder sdy"},
        {{"--png", "a.png", "--gif", "b.gif"}, "a.png and b.gif name the same file"},
        {{"--png", "x.png", "--plot", "./x.png"}, "x.png and ./x.png name the same file"},
        {{"--plugin", "./copy", "--plot", "copy"}, "copy is the plug-in"},
        {{"--png", "/proc/self/exe"}, "a file the preview or its game process runs"},
        {{"--png", "game"}, "/libGTASA.so, a file the preview or its game process runs"},
        {{"--state-dir", "sdz", "--png", "sdz"}, "is in the state folder sdz (or is that folder)"},
    };
    const std::vector<std::string> before = FilesIn(dir_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const Outcome run = PreviewArgs(dir_, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("loaded"), std::string::npos) << "work began before the check";
    }
    EXPECT_EQ(FilesIn(dir_).size(), before.size());
    EXPECT_EQ(ReadFile(copy), ReadFile(VARDSNOW_PLUGIN));
    EXPECT_EQ(ReadFile(dir_ + "/sdx/zorv-settings.ini"), "[settings]\nSNWDNS=1\n");
    EXPECT_TRUE(FilesIn(dir_ + "/sdy").empty());
    EXPECT_EQ(ReadFile(dir_ + "/a.png"), "a picture");
}

// A replaced file keeps its permission bits, and its owner and group under
// root; its set-user-ID, set-group-ID and sticky bits are dropped.
TEST_F(PreviewTool, AReplacedFileKeepsItsModeAndOwner) {
    const std::string path = dir_ + "/m600.png";
    std::ofstream(path) << "old";
    ASSERT_EQ(chmod(path.c_str(), 07600), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), 1, 1), 0);
    }
    const Outcome run = Preview(dir_, {"--frames", "1", "--size", "32x18", "--png", "m600.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1u);
        EXPECT_EQ(st.st_gid, 1u);
    } else {
        std::printf("not root: the owner is the user's own; only the mode is checked\n");
    }
    EXPECT_EQ(ReadFile(path).substr(1, 3), "PNG");
}

// A state folder that is a file is refused before any work; listing the
// settings writes nothing, so an output it would never write is not checked.
TEST_F(PreviewTool, StateAndListingTellTheTruth) {
    std::ofstream(dir_ + "/afile") << "not a folder";
    const Outcome file = Preview(dir_, {"--state-dir", "afile"});
    EXPECT_EQ(file.status, 2);
    EXPECT_NE(file.err.find("--state-dir afile is not a folder"), std::string::npos) << file.err;
    EXPECT_EQ(file.out.find("loaded"), std::string::npos);
    const Outcome list = Preview(dir_, {"--list-settings", "--png", "afile/snow.png"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("Snow Density"), std::string::npos) << list.out;
}

// A --state-dir the host could not keep its files in is refused before any
// work; a missing one whose parent exists is made by the host and stays, in
// the players' file form, keeping what a file it rewrites already held.
TEST_F(PreviewTool, AStateFolderIsCheckedAndItsFileKept) {
    std::ofstream(dir_ + "/afile") << "x";
    ASSERT_EQ(symlink("gone", (dir_ + "/dangling").c_str()), 0);
    const struct {
        const char* dir;
        const char* says;
    } refused[] = {
        {"/nonexistent/dir", "--state-dir /nonexistent/dir does not exist, and the host cannot make it in /nonexistent"},
        {"dangling", "--state-dir dangling is a link to nothing"},
        {"afile/x", "--state-dir afile/x: Not a directory"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.dir);
        const Outcome run = Preview(dir_, {"--state-dir", c.dir, "--set", "Snow Density=Low"});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("loaded"), std::string::npos);
    }
    const Outcome made = Preview(dir_, {"--frames", "1", "--size", "32x18", "--state-dir", "new", "--set", "Snow Density=Low"});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(ReadFile(dir_ + "/new/zorv-settings.ini"), "[settings]\nSNWDNS = 0\n");

    ASSERT_EQ(mkdir((dir_ + "/kept").c_str(), 0700), 0);
    std::ofstream(dir_ + "/kept/zorv-settings.ini") << "; the player's notes\n[settings]\nZZZ = 1\nAAA=2\nZZZ = 3\n\n[other]\nk = v\n";
    const Outcome kept = Preview(dir_, {"--frames", "1", "--size", "32x18", "--state-dir", "kept", "--set", "Snow Density=Low"});
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(ReadFile(dir_ + "/kept/zorv-settings.ini"),
              "; the player's notes\n[settings]\nZZZ = 1\nAAA=2\nZZZ = 3\nSNWDNS = 0\n\n[other]\nk = v\n");
}

// A rewrite keeps a comment on the value's line, and the file's line ends,
// CRLF or LF, on the lines it keeps and the lines it writes.
TEST_F(PreviewTool, ARewriteKeepsTheLinesCommentAndItsEnds) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"[settings]\nSNWDNS = 3 ; keep me\n", "[settings]\nSNWDNS = 0 ; keep me\n"},
        {"[settings]\r\nSNWDNS = 3 ; keep me\r\n", "[settings]\r\nSNWDNS = 0 ; keep me\r\n"},
        {"; notes\r\n[settings]\r\nA = 1\r\n", "; notes\r\n[settings]\r\nA = 1\r\nSNWDNS = 0\r\n"},
        {"[settings]\r\nSNWDNS=3\t; tabbed\r\n[other]\r\nk = v\r\n", "[settings]\r\nSNWDNS = 0\t; tabbed\r\n[other]\r\nk = v\r\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        const std::string state = dir_ + "/state" + std::to_string(n++);
        ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
        std::ofstream(state + "/zorv-settings.ini", std::ios::binary) << c.before;
        const Outcome run = Preview(dir_, {"--frames", "1", "--size", "32x18", "--state-dir", state, "--set",
                                           "Snow Density=Low"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFile(state + "/zorv-settings.ini"), c.after);
    }
}

// Refused before any work (the plug-in is not even loaded), exit 2, the name
// left as it was and nothing made beside it.
void ExpectRefusedUntouched(const std::string& dir, const std::string& name, const char* says) {
    const mode_t before = KindAt(dir + "/" + name);
    const std::vector<std::string> filesBefore = FilesIn(dir);
    const Outcome run = Preview(dir, {"--frames", "2", "--size", "32x18", "--png", name});
    EXPECT_EQ(run.status, 2) << name;
    EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("loaded"), std::string::npos) << "work began before the check";
    EXPECT_EQ(KindAt(dir + "/" + name), before) << name << " was changed";
    EXPECT_EQ(FilesIn(dir).size(), filesBefore.size()) << "something was made beside " << name;
}

TEST_F(PreviewTool, AnOutputThatIsNotARegularFileIsRefusedAndLeftAsItIs) {
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir_ + "/adir").c_str(), 0700), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    const std::string sockPath = dir_ + "/sock";
    ASSERT_LT(sockPath.size(), sizeof where.sun_path);
    memcpy(where.sun_path, sockPath.c_str(), sockPath.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
    ExpectRefusedUntouched(dir_, "fifo", "a FIFO");
    ExpectRefusedUntouched(dir_, "adir", "a folder");
    ExpectRefusedUntouched(dir_, "sock", "a socket");
    close(sock);
}

// A device node of the test's own (never the machine's /dev/null).
TEST_F(PreviewTool, AnOutputThatIsADeviceIsRefusedAndStaysADevice) {
    if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root; this case is not run";
    ASSERT_EQ(mknod((dir_ + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ExpectRefusedUntouched(dir_, "null", "a device");
    EXPECT_EQ(KindAt(dir_ + "/null"), static_cast<mode_t>(S_IFCHR));
}

TEST_F(PreviewTool, ALinkToAFileIsFollowedAndTheFileReplacedInItsFolder) {
    ASSERT_EQ(mkdir((dir_ + "/pictures").c_str(), 0700), 0);
    std::ofstream(dir_ + "/pictures/old.png") << "an older picture";
    ASSERT_EQ(symlink("pictures/old.png", (dir_ + "/link.png").c_str()), 0);
    const Outcome run = Preview(dir_, {"--frames", "2", "--size", "32x18", "--png", "link.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(KindAt(dir_ + "/link.png"), static_cast<mode_t>(S_IFLNK)) << "the link stays a link";
    EXPECT_EQ(ReadFile(dir_ + "/pictures/old.png").substr(1, 3), "PNG");
    EXPECT_EQ(FilesIn(dir_ + "/pictures"), std::vector<std::string>{"old.png"});

    // A dangling link, and a link into a folder that does not exist.
    ASSERT_EQ(symlink("pictures/gone.png", (dir_ + "/dangling.png").c_str()), 0);
    ExpectRefusedUntouched(dir_, "dangling.png", "a link to nothing");
    ASSERT_EQ(symlink("/nonexistent-folder/x.png", (dir_ + "/nowhere.png").c_str()), 0);
    ExpectRefusedUntouched(dir_, "nowhere.png", "a link to nothing");
}

TEST_F(PreviewTool, NoOutputIsPutInPlaceUnlessEveryOneCanBe) {
    ASSERT_EQ(mkdir((dir_ + "/adir").c_str(), 0700), 0);
    const Outcome run = Preview(dir_, {"--frames", "2", "--size", "32x18", "--gif", "adir", "--png", "p.png"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("adir: a folder"), std::string::npos) << run.err;
    EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"adir"}) << "no p.png beside the refused GIF";
}

// Standard descriptors: started with stdout closed, the summary never goes
// into an output; with stdout full, the outputs are in place, the loss is
// said and the exit status is 1.
TEST_F(PreviewTool, TheStandardDescriptorsAreNeverAnOutput) {
    fflush(stdout);
    pid_t run = fork();
    if (run == 0) {
        if (chdir(dir_.c_str()) != 0) _exit(127);
        close(1);
        execl(PREVIEW, PREVIEW, "--frames", "1", "--size", "32x18", "--png", "a.png", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string png = ReadFile(dir_ + "/a.png");
    EXPECT_EQ(png.substr(0, 4), "\x89PNG");
    EXPECT_EQ(png.find("loaded"), std::string::npos) << "the summary went into the picture";

    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here; the full stdout is not tried";
    fflush(stdout);
    run = fork();
    if (run == 0) {
        const int full = open("/dev/full", O_WRONLY);
        const int err = open((dir_ + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (full < 0 || err < 0 || chdir(dir_.c_str()) != 0) _exit(127);
        dup2(full, 1);
        dup2(err, 2);
        execl(PREVIEW, PREVIEW, "--frames", "1", "--size", "32x18", "--png", "b.png", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_EQ(waitpid(run, &status, 0), run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(ReadFile(dir_ + "/err.txt").find("the summary could not be written to standard output; the outputs are in place"),
              std::string::npos)
        << ReadFile(dir_ + "/err.txt");
    EXPECT_EQ(ReadFile(dir_ + "/b.png").substr(1, 3), "PNG");
}

// A library that a module needs is an input too: found in the game
// process's map of files once everything is loaded, and refused before the
// first frame, with nothing replaced.
TEST_F(PreviewTool, AFileTheGameProcessMappedIsRefusedBeforeTheFirstFrame) {
    const std::string needed = std::string(TEST_MODULES) + "/libtest_needed.so";
    const std::string before = ReadFile(needed);
    ASSERT_EQ(symlink(needed.c_str(), (dir_ + "/needed").c_str()), 0);
    const Outcome run = Preview(dir_, {"--frames", "1", "--size", "32x18", "--png", "p.png", "--gif", "needed", "--module",
                                       Module("needy")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("needed is " + needed + ", a file the preview or its game process runs"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("frames   "), std::string::npos) << "frames were run: " << run.out;
    EXPECT_EQ(ReadFile(needed), before);
    EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"needed"}) << "no p.png beside the refused GIF";
}

// The preview run as an unprivileged user (nobody, through setpriv), where
// a sticky folder's rule and a read-only folder show; as root neither does.
// Skipped, with the reason, without root or when that user cannot reach the
// build tree.
class PreviewAsNobody : public PreviewTool {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root (setpriv); not run";
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/setpriv; not run";
        ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
        if (AsNobody(dir_, {"--help"}).status != 0) {
            GTEST_SKIP() << "user nobody cannot run " << PREVIEW << " (the build tree is not open to it); not run";
        }
    }
    Outcome AsNobody(const std::string& folder, std::vector<std::string> args) {
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", "--", PREVIEW});
        return RunProgram("/usr/bin/setpriv", folder, args);
    }
};

TEST_F(PreviewAsNobody, AnotherUsersFileInAStickyFolderIsRefusedBeforeAnyWork) {
    const std::string sticky = dir_ + "/sticky";
    ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    std::ofstream(sticky + "/rootfile.gif") << "root's";
    const Outcome run = AsNobody(sticky, {"--frames", "2", "--size", "32x18", "--png", "newfile.png", "--gif", "rootfile.gif"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("rootfile.gif: cannot be replaced: it belongs to another user in a sticky folder"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("loaded"), std::string::npos) << "work began before the check";
    EXPECT_EQ(FilesIn(sticky), std::vector<std::string>{"rootfile.gif"}) << "no newfile.png";
    EXPECT_EQ(ReadFile(sticky + "/rootfile.gif"), "root's");
}

TEST_F(PreviewAsNobody, ListingTheSettingsWorksInAReadOnlyFolder) {
    const std::string readOnly = dir_ + "/ro";
    ASSERT_EQ(mkdir(readOnly.c_str(), 0555), 0);
    const Outcome run = AsNobody(readOnly, {"--list-settings"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Snow Density"), std::string::npos) << run.out;
}

}  // namespace
