// vardsnow-preview as a user runs it: arguments, files, messages, exit codes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gif_lib.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "options.h"
#include "temp_dir.h"

namespace {

// A test module of tests/tools/modules, as built.
std::string Module(const char* name) { return std::string(TEST_MODULES) + "/libtest_" + name + "_module.so"; }
const std::string CRASH_MODULE = Module("crash"), OTHERGAME_MODULE = Module("othergame"),
                  BORROWER_MODULE = Module("borrower"), SETTER_MODULE = Module("setter");

// An environment variable for the runs of one test (a module's fixture).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    ~ScopedEnv() { unsetenv(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
};

struct Outcome {
    int status = -1;  // exit status, -1 if it did not exit
    std::string out, err;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

mode_t KindAt(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Starts `program` in `folder` with stdout and stderr in files beside it.
pid_t StartProgram(const std::string& program, const std::string& folder, const std::vector<std::string>& args) {
    const std::string outPath = folder + ".out", errPath = folder + ".err";
    unlink(outPath.c_str());  // an earlier run's lines are not this one's
    unlink(errPath.c_str());
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        _exit(127);
    }
    return child;
}

pid_t StartPreview(const std::string& folder, const std::vector<std::string>& args) {
    return StartProgram(PREVIEW, folder, args);
}

// Runs `program` to its end.
Outcome RunProgram(const std::string& program, const std::string& folder, const std::vector<std::string>& args) {
    const std::string outPath = folder + ".out", errPath = folder + ".err";
    const pid_t child = StartProgram(program, folder, args);
    Outcome run;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return run;
}

Outcome PreviewArgs(const std::string& folder, const std::vector<std::string>& args) {
    return RunProgram(PREVIEW, folder, args);
}

Outcome Preview(const std::string& folder, std::initializer_list<std::string> args) {
    return PreviewArgs(folder, std::vector<std::string>(args));
}

// Standard error without the note a run makes where the kernel allows no
// PID namespace (it says so once, on a line of its own).
std::string WithoutNamespaceNote(const std::string& err) {
    std::string kept;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("runs without a PID namespace of its own") == std::string::npos) kept += line + "\n";
    }
    return kept;
}

int CountOf(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

uint32_t BigEndian32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
    return v;
}

class PreviewTool : public ::testing::Test {
protected:
    testing_support::TempDir temp_;
    const std::string dir_ = temp_.path();
};

TEST_F(PreviewTool, WithoutAFileNameWritesSnowPngHereAndSummarises) {
    const Outcome run = Preview(dir_, {"--frames", "2", "--size", "64x36"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("VardSnow 1.0 by Halvek & Tornby"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("flakes   drawn per frame: median 1500"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("in its RenderRainStreaks hook"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("frames per second"), std::string::npos) << run.out;
    EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"snow.png"});
    const std::string png = ReadFile(dir_ + "/snow.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(BigEndian32(png, 16), 64u);  // IHDR width
    EXPECT_EQ(BigEndian32(png, 20), 36u);  // IHDR height
}

TEST_F(PreviewTool, ChoicesGoThroughTheSettingsScreenAndTheGifHoldsEveryKthFrame) {
    const Outcome run = Preview(dir_, {"--frames", "5", "--size", "48x32", "--set", "Snow Density=Very high", "--png",
                                   "last.png", "--gif", "run.gif", "--gif-every", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("setting  Snow Density = Very high"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("median 2000"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("run.gif (3 frames)"), std::string::npos) << run.out;
    const std::string gif = ReadFile(dir_ + "/run.gif");
    ASSERT_GT(gif.size(), 13u);
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    EXPECT_EQ(gif.back(), '\x3b');  // the trailer: the file is complete
    EXPECT_EQ(ReadFile(dir_ + "/last.png").substr(1, 3), "PNG");
}

TEST_F(PreviewTool, BadArgumentsAreRefusedClearlyAndLeaveNoFile) {
    struct Case {
        std::initializer_list<std::string> args;
        const char* says;
    } cases[] = {
        {{"--set", "Snow Amount=High"}, "it has \"Snow Density\", \"Draw Snow\""},
        {{"--set", "Draw Snow=Maybe"}, "it takes \"Off\", \"On\""},
        {{"--set", "Draw Snow"}, "TITLE=VALUE"},
        {{"--frames", "0"}, "a number from 1 to 100000"},
        {{"--size", "8x8"}, "WIDTHxHEIGHT"},
        {{"--weather", "1.5"}, "a number from 0 to 1"},
        {{"--time-step", "fast"}, "a number from 0 to 10"},
        {{"--png"}, "--png needs a value"},
        {{"--colour"}, "unknown argument \"--colour\""},
        {{"--png", "same", "--gif", "same"}, "name the same file"},
        {{"--png", "snow.jpg"}, "--png snow.jpg: a PNG's name ends in .png (any case) or has no extension"},
        {{"--gif", "run.png"}, "--gif run.png: a GIF's name ends in .gif (any case) or has no extension"},
        {{"--plot", "t.GIF"}, "--plot t.GIF: a plot (a PNG)'s name ends in .png"},
        {{"--png", "libGTASA.so"}, "a PNG's name ends in .png"},
        {{"--look", "WindX=2"}, "\"WindX=2\" is not WindX=N with N from -1 to 1"},
        {{"--look=FlakeSize=0.1"}, "FlakeSize=N with N from 0.25 to 8 (or 0)"},
        {{"--look", "Wind=1"}, "\"Wind\" is no key of the look (keys are spelled exactly); the keys are WindX, WindY"},
        {{"--look", "Windx=0.3"}, "\"Windx\" is no key of the look (keys are spelled exactly)"},
        {{"--look-preset", "storm"}, "a preset: none, gentle or blizzard"},
        {{"--gif-every", "2"}, "--gif-every needs --gif"},
        {{"--frames", " 5"}, "a number from 1 to 100000"},
        {{"--frames", "5 "}, "a number from 1 to 100000"},
        {{"--no-rain=yes"}, "--no-rain takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const Outcome run = Preview(dir_, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_TRUE(FilesIn(dir_).empty()) << FilesIn(dir_)[0];
    }
}

TEST_F(PreviewTool, AnUnwritablePlaceIsReportedBeforeAnyWork) {
    std::ofstream(dir_ + "/plain-file") << "not a folder";
    const Outcome run = Preview(dir_, {"--png", "plain-file/snow.png"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("plain-file/snow.png"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("loaded"), std::string::npos) << "the plug-in was loaded before the check";
    EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"plain-file"});
}

// Until the run has loaded the plug-in (its summary's first line is out).
bool WaitForLine(const std::string& folder, const std::string& line) {
    for (int k = 0; k < 2000; ++k) {
        if (ReadFile(folder + ".out").find(line) != std::string::npos) return true;
        usleep(10000);
    }
    return false;
}

// The preview's temporary state folders: the name no user picks by chance
// and the marker only the preview writes.
const std::string kScratchPrefix = "vardsnow-preview.scratch-7f3a9c.";
const char kMarkerName[] = ".vardsnow-preview-scratch";
const char kMarkerText[] = "made by vardsnow-preview for one run; removed by it, or by a later run once free\n";

// The preview's temporary state folders in `tmp`.
std::vector<std::string> StateFoldersIn(const std::string& tmp) {
    std::vector<std::string> found;
    for (const std::string& name : FilesIn(tmp)) {
        if (name.rfind(kScratchPrefix, 0) == 0) found.push_back(name);
    }
    return found;
}

// A folder as a killed run of the preview leaves it: its name and marker.
void MakeScratchFolder(const std::string& path) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    std::ofstream(path + "/" + kMarkerName) << kMarkerText;
}

class PreviewRun : public PreviewTool {
protected:
    void SetUp() override {
        ASSERT_EQ(mkdir(tmp_.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(work_.c_str(), 0700), 0);
        const char* was = getenv("TMPDIR");
        saved_ = was != nullptr ? was : "";
        hadTmp_ = was != nullptr;
        setenv("TMPDIR", tmp_.c_str(), 1);
    }
    void TearDown() override {
        if (hadTmp_) {
            setenv("TMPDIR", saved_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        unlink((work_ + ".out").c_str());
        unlink((work_ + ".err").c_str());
    }
    const std::string tmp_ = dir_ + "/tmp", work_ = dir_ + "/work";
    std::string saved_;
    bool hadTmp_ = false;
};

// Ctrl-C, TERM and HUP: the run ends on that signal, and neither an output
// nor the state folder is left. A game process that ignores them (a
// module's doing) is ended by SIGKILL after a second interrupt, or five
// seconds after the first. Each case in a folder of its own.
TEST_F(PreviewRun, AnInterruptLeavesNothingBehind) {
    const std::string deaf = Module("deaf");
    struct Case {
        int signal;
        bool deafGame;
        bool twice;
    } cases[] = {{SIGINT, false, false}, {SIGTERM, false, false}, {SIGHUP, false, false},
                 {SIGINT, true, true},   {SIGTERM, true, false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + (c.deafGame ? " to a game that ignores it" : "") + (c.twice ? ", twice" : ""));
        const std::string work = work_ + "/" + std::to_string(n++);
        ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
        std::vector<std::string> args{"--frames", "100000", "--size", "64x36", "--gif", "run.gif"};
        if (c.deafGame) args.insert(args.end(), {"--module", deaf});
        const pid_t run = StartPreview(work, args);
        ASSERT_GT(run, 0);
        ASSERT_TRUE(WaitForLine(work, c.deafGame ? "module   Deaf" : "loaded "));
        EXPECT_EQ(StateFoldersIn(tmp_).size(), 1u);
        kill(run, c.signal);
        if (c.twice) {
            usleep(300000);
            kill(run, c.signal);
        }
        int status = 0;
        ASSERT_EQ(waitpid(run, &status, 0), run);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        if (c.deafGame) {
            EXPECT_NE(ReadFile(work + ".err").find("the game process did not end on SIG"), std::string::npos)
                << ReadFile(work + ".err");
        }
        EXPECT_TRUE(FilesIn(work).empty()) << FilesIn(work)[0];
        EXPECT_TRUE(StateFoldersIn(tmp_).empty()) << StateFoldersIn(tmp_)[0];
    }
}

// Started with HUP ignored (nohup), the preview keeps it ignored.
TEST_F(PreviewRun, AnIgnoredHangUpStaysIgnored) {
    fflush(stdout);
    const pid_t run = fork();
    if (run == 0) {
        signal(SIGHUP, SIG_IGN);
        execl(PREVIEW, PREVIEW, "--frames", "100000", "--size", "32x18", "--png", (work_ + "/p.png").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    usleep(500000);
    kill(run, SIGHUP);
    usleep(500000);
    int status = 0;
    EXPECT_EQ(waitpid(run, &status, WNOHANG), 0) << "the preview ended on an ignored HUP";
    kill(run, SIGTERM);
    ASSERT_EQ(waitpid(run, &status, 0), run);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// A module that ends the game process on purpose with a status of its own
// (0 too): the run did not complete, so nothing is replaced, and the
// preview says so and exits 3.
TEST_F(PreviewRun, AGameProcessThatEndsEarlyReplacesNothing) {
    const struct {
        const char* how;
        const char* says;
    } cases[] = {
        {"load:0", "the game process ended early, with status 0, before the first frame"},
        {"load:5", "the game process ended early, with status 5, before the first frame"},
        {"frame3:0", "the game process ended early, with status 0, in frame 3"},
    };
    std::ofstream(work_ + "/good.png") << "the old picture";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const ScopedEnv exit("TEST_EXIT", c.how);
        const Outcome run = Preview(work_, {"--frames", "10", "--size", "32x18", "--png", "good.png", "--gif", "g2.gif",
                                            "--module", Module("exit")});
        EXPECT_EQ(run.status, 3);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("wrote"), std::string::npos) << run.out;
        EXPECT_EQ(ReadFile(work_ + "/good.png"), "the old picture");
        EXPECT_EQ(FilesIn(work_), std::vector<std::string>{"good.png"});
    }
}

// The game process holds no output: a module that closes every descriptor
// and opens its own log, or one that forks, cannot write into a picture.
// The pictures are those of a run without the module, to the byte; what a
// module left running is ended and said.
TEST_F(PreviewRun, AModuleCannotReachAnOutput) {
    const std::vector<std::string> common{"--frames", "4", "--size", "48x27"};
    std::vector<std::string> plain = common;
    plain.insert(plain.end(), {"--png", "plain.png"});
    ASSERT_EQ(PreviewArgs(work_, plain).status, 0);
    const std::string expected = ReadFile(work_ + "/plain.png");
    ASSERT_EQ(expected.substr(1, 3), "PNG");

    const std::string log = dir_ + "/module.log";
    {
        const ScopedEnv env("TEST_LOG", log);
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--png", "closed.png", "--module", Module("closefds")});
        const Outcome run = PreviewArgs(work_, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFile(work_ + "/closed.png"), expected);
        EXPECT_EQ(ReadFile(log), "closefds: my log\n");
    }
    {
        const ScopedEnv env("TEST_FORK", "copy");
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--png", "copy.png", "--module", Module("fork")});
        const Outcome run = PreviewArgs(work_, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFile(work_ + "/copy.png"), expected);
        EXPECT_EQ(CountOf(run.out, "\nframes   "), 1) << "one summary, not the copy's too: " << run.out;
    }
    {
        const std::string pidFile = dir_ + "/daemon.pid";
        const ScopedEnv env("TEST_FORK", "daemon"), where("TEST_PID", pidFile);
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--png", "daemon.png", "--module", Module("fork")});
        const Outcome run = PreviewArgs(work_, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("ended 1 process that the game process left running"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(work_ + "/daemon.png"), expected);
        const int pid = atoi(ReadFile(pidFile).c_str());
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << "the daemon " << pid << " still runs";
    }
}

// A module that crashes the game: said with the signal and the frame, exit
// 3, the summary printed so far kept, nothing left behind.
TEST_F(PreviewRun, AGameThatCrashesIsReportedAndLeavesNothingBehind) {
    const Outcome run = Preview(work_, {"--frames", "50", "--size", "64x36", "--gif", "g.gif", "--module", CRASH_MODULE});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("the game process ended on signal 11 (SIGSEGV) in frame 4"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("module   Crash 1.0 by test"), std::string::npos) << "the summary so far is kept\n" << run.out;
    EXPECT_EQ(run.out.find("wrote"), std::string::npos) << run.out;
    EXPECT_TRUE(FilesIn(work_).empty()) << FilesIn(work_)[0];
    EXPECT_TRUE(StateFoldersIn(tmp_).empty());
}

// A summary nobody reads any more (the reader of its pipe is gone): the
// game process ends on SIGPIPE, and nothing is left behind.
TEST_F(PreviewRun, ALostReaderLeavesNothingBehind) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    close(pipeFds[0]);
    fflush(stdout);
    const pid_t run = fork();
    if (run == 0) {
        dup2(pipeFds[1], 1);
        const int err = open((work_ + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || chdir(work_.c_str()) != 0) _exit(127);
        dup2(err, 2);
        signal(SIGPIPE, SIG_DFL);
        execl(PREVIEW, PREVIEW, "--frames", "3", "--size", "32x18", "--gif", "g.gif", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_NE(ReadFile(work_ + ".err").find("ended on signal 13 (SIGPIPE)"), std::string::npos) << ReadFile(work_ + ".err");
    EXPECT_TRUE(FilesIn(work_).empty()) << FilesIn(work_)[0];
    EXPECT_TRUE(StateFoldersIn(tmp_).empty());
}

// The preview itself killed: its outputs were never named, so none is left;
// the state folder it held is removed by the next run.
TEST_F(PreviewRun, AfterASigkillNothingIsLeftThatTheNextRunDoesNotRemove) {
    const pid_t run = StartPreview(work_, {"--frames", "100000", "--size", "64x36", "--gif", "run.gif"});
    ASSERT_GT(run, 0);
    ASSERT_TRUE(WaitForLine(work_, "loaded "));
    kill(run, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    if (ReadFile(work_ + ".out").find("has no unnamed files") != std::string::npos) {
        std::printf("this file system has no O_TMPFILE: the named temporary files stay after a SIGKILL, as the "
                    "README says; only the state folder is checked\n");
    } else {
        EXPECT_TRUE(FilesIn(work_).empty()) << FilesIn(work_)[0];
    }
    EXPECT_EQ(StateFoldersIn(tmp_).size(), 1u);
    const Outcome next = Preview(work_, {"--frames", "1", "--size", "32x18", "--png", "p.png"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(StateFoldersIn(tmp_).empty()) << StateFoldersIn(tmp_)[0];
}

// A state folder whose lock another run holds is never removed, however
// its name reads (a run in another PID namespace); once the lock is free,
// the next run removes it. Without a TMPDIR to hold its folder, the run
// says where and why.
TEST_F(PreviewRun, ALockedStateFolderIsNeverRemoved) {
    const std::string live = tmp_ + "/" + kScratchPrefix + "999999-abcdef";
    MakeScratchFolder(live);
    const int lock = open(live.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    EXPECT_EQ(Preview(work_, {"--frames", "1", "--size", "32x18"}).status, 0);
    EXPECT_EQ(StateFoldersIn(tmp_), std::vector<std::string>{kScratchPrefix + "999999-abcdef"});
    close(lock);
    EXPECT_EQ(Preview(work_, {"--frames", "1", "--size", "32x18"}).status, 0);
    EXPECT_TRUE(StateFoldersIn(tmp_).empty()) << StateFoldersIn(tmp_)[0];

    setenv("TMPDIR", (dir_ + "/none").c_str(), 1);
    const Outcome run = Preview(work_, {"--frames", "1", "--size", "32x18"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot make a temporary state folder in " + dir_ + "/none (TMPDIR): No such file or directory"),
              std::string::npos)
        << run.err;
}

double Seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A run as `vardsnow-preview ... | tail` has it: standard output a pipe read
// to its end. Its seconds until that end (every writer gone) in `seconds`.
Outcome PreviewIntoPipe(const std::string& folder, const std::vector<std::string>& args, double& seconds) {
    int fds[2];
    Outcome run;
    if (pipe(fds) != 0) return run;
    const std::string errPath = folder + ".err";
    fflush(stdout);
    const double start = Seconds();
    const pid_t child = fork();
    if (child == 0) {
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || chdir(folder.c_str()) != 0) _exit(127);
        dup2(fds[1], 1);
        dup2(err, 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<std::string> argv{PREVIEW};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        _exit(127);
    }
    close(fds[1]);
    char buffer[4096];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            run.out.append(buffer, static_cast<size_t>(n));
        }
        if (Seconds() - start > 60.0) break;  // the pipe is still held: the test fails below
    }
    seconds = Seconds() - start;
    close(fds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.err = ReadFile(errPath);
    unlink(errPath.c_str());
    return run;
}

// The pids a hostile module wrote, each still running or not.
std::vector<long> LivePids(const std::string& file) {
    std::vector<long> live;
    std::istringstream in(ReadFile(file));
    for (long pid = 0; in >> pid;) {
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) == 0) live.push_back(pid);
    }
    return live;
}

const char kNoNamespace[] = "runs without a PID namespace of its own";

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

// When a late step fails, the outputs already put in place go back to what
// they were, and every output is named.
TEST_F(PreviewRun, ALateFailurePutsBackWhatWasReplaced) {
    std::ofstream(work_ + "/a.png") << "the old a";
    const pid_t run = StartPreview(work_, {"--frames", "400", "--size", "64x36", "--png", "a.png", "--gif", "b.gif"});
    ASSERT_GT(run, 0);
    ASSERT_TRUE(WaitForLine(work_, "loaded "));
    ASSERT_EQ(mkdir((work_ + "/b.gif").c_str(), 0700), 0);  // the GIF's place becomes a folder meanwhile
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << status;
    const std::string err = ReadFile(work_ + ".err");
    EXPECT_NE(err.find("b.gif: has become a folder during the run"), std::string::npos) << err;
    EXPECT_NE(err.find("nothing was replaced: a.png b.gif stay as they were"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(work_ + "/a.png"), "the old a");
    std::vector<std::string> left = FilesIn(work_);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.png", "b.gif"}));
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

// The stand-in host refuses a module made for another game, and one whose
// entry points are found only in a library it needs, each with its message.
TEST_F(PreviewTool, TheHostRefusesModulesThatAreNotWhatTheySeem) {
    const Outcome other = Preview(dir_, {"--frames", "1", "--size", "32x18", "--module", OTHERGAME_MODULE});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("is made for com.example.othergame, not for this game"), std::string::npos) << other.err;
    const Outcome borrower = Preview(dir_, {"--frames", "1", "--size", "32x18", "--module", BORROWER_MODULE});
    EXPECT_EQ(borrower.status, 1);
    EXPECT_NE(borrower.err.find("does not define OnModLoad itself"), std::string::npos) << borrower.err;
    EXPECT_EQ(borrower.out.find("module   VardSnow"), std::string::npos) << borrower.out;
    EXPECT_TRUE(FilesIn(dir_).empty()) << FilesIn(dir_)[0];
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

TEST_F(PreviewTool, APluginThatFailsToLoadLeavesNoFileAndSaysSoOnce) {
    const Outcome run = Preview(dir_, {"--plugin", dir_ + "/missing.so", "--gif", "run.gif"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(CountOf(run.err, "could not be loaded"), 1) << run.err;
    EXPECT_EQ(CountOf(WithoutNamespaceNote(run.err), "\n"), 1) << "one line: " << run.err;
    EXPECT_TRUE(FilesIn(dir_).empty()) << FilesIn(dir_)[0];
}

TEST_F(PreviewTool, APluginNamedWithoutAFolderIsTheFileHere) {
    ASSERT_EQ(symlink(VARDSNOW_PLUGIN, (dir_ + "/libVardSnowMobile.so").c_str()), 0);
    const Outcome run = Preview(dir_, {"--plugin", "libVardSnowMobile.so", "--frames", "2", "--size", "32x18"});
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(PreviewTool, ListsTheSettingsAsThePluginRegisteredThem) {
    const Outcome run = Preview(dir_, {"--list-settings"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Snow Density   \"Low\", \"Medium\", \"High\", \"Very high\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Draw Snow      \"Off\", \"On\""), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("frames "), std::string::npos) << "listing runs no frame";
    EXPECT_TRUE(FilesIn(dir_).empty());
}

// The density in force is always in the summary, with the start quirk: no
// level stored, or level 2 stored, both start at 1500 flakes; "High" chosen
// on the screen is 1400.
TEST_F(PreviewTool, TheSummaryNamesTheDensityInForce) {
    const std::string state = dir_ + "/state";
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    struct Case {
        std::initializer_list<std::string> extra;
        const char* says;
    } cases[] = {
        {{}, "setting  Snow Density = none stored (the entry shows High): 1500 flakes"},
        {{"--set", "Snow Density=High"}, "setting  Snow Density = High: 1400 flakes"},
        {{}, "setting  Snow Density = High: 1500 flakes"},  // now stored as level 2
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--frames", "1", "--size", "32x18", "--png", "p.png", "--state-dir", state};
        args.insert(args.end(), c.extra);
        const Outcome run = PreviewArgs(dir_, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    }
}

// An engine that takes at most 600 vertices per transform: the gentle
// look's batches of 256 are refused, go again in halves, and the picture is
// the one without a limit, to the byte; the log and the summary say so once.
TEST_F(PreviewTool, AnEngineLimitGivesThePictureWithoutOne) {
    const std::vector<std::string> common = {"--frames", "6", "--size", "160x90", "--look-preset", "gentle"};
    std::vector<std::string> limited = common;
    limited.insert(limited.end(), {"--png", "limited.png", "--engine-vertex-limit", "600"});
    std::vector<std::string> free = common;
    free.insert(free.end(), {"--png", "free.png"});
    const Outcome a = PreviewArgs(dir_, limited);
    const Outcome b = PreviewArgs(dir_, free);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(ReadFile(dir_ + "/limited.png"), ReadFile(dir_ + "/free.png"));
    EXPECT_NE(a.err.find("the game refused batches of 1536 vertices; batches of at most 64 flakes until 64 frames pass "
                         "without a refusal (in force: 256 flakes, the look's, with SnowFlakesPerBatch = 0)"),
              std::string::npos)
        << a.err;
    EXPECT_NE(a.out.find("engine   takes at most 600 vertices per transform: 2 transforms refused in the run; "
                         "the last frame's batches held up to 64 flakes"),
              std::string::npos)
        << a.out;
    EXPECT_EQ(b.out.find("engine "), std::string::npos) << b.out;
}

// The look asked for on the command line is set through the plug-in and
// read back: the summary prints the look in force and says when its sizes
// and fades draw in batches; --name=value works as --name value.
TEST_F(PreviewTool, TheLookAskedForIsTheLookInForce) {
    const Outcome gentle =
        Preview(dir_, {"--frames", "2", "--size", "64x36", "--look-preset=Gentle", "--look", "WindX=0.05"});
    EXPECT_EQ(gentle.status, 0) << gentle.err;
    EXPECT_NE(gentle.out.find("look     WindX 0.05, WindY 0.006, Gust 0.4, "), std::string::npos) << gentle.out;
    EXPECT_NE(gentle.out.find(" (preset gentle, keys over it)\n"), std::string::npos) << gentle.out;
    EXPECT_NE(gentle.out.find("batches  up to 256 flakes per game batch: the look's sizes and fades need each flake's own "
                              "vertices\n"),
              std::string::npos)
        << gentle.out;
    const Outcome wind = Preview(dir_, {"--frames", "2", "--size", "64x36", "--look=WindX=0.02"});
    EXPECT_NE(wind.out.find("look     WindX 0.02\n"), std::string::npos) << wind.out;
    EXPECT_EQ(wind.out.find("batches "), std::string::npos) << "wind alone keeps per-flake drawing";
    const Outcome field = Preview(dir_, {"--frames", "2", "--size", "64x36", "--look", "FieldScale=0.5", "--look",
                                         "FieldAhead=0.6", "--look", "FieldLift=-0.25"});
    EXPECT_NE(field.out.find("look     FieldScale 0.5, FieldAhead 0.6, FieldLift -0.25\n"), std::string::npos) << field.out;
    EXPECT_EQ(field.out.find("batches "), std::string::npos) << "the field alone keeps per-flake drawing";
    const Outcome none = Preview(dir_, {"--frames", "1", "--size", "32x18", "--gif", "one.gif"});
    EXPECT_NE(none.out.find("look     none: VardSnow's own drawing"), std::string::npos) << none.out;
    EXPECT_NE(none.out.find("one.gif (1 frame)"), std::string::npos) << none.out;
    const Outcome list = Preview(dir_, {"--list-settings"});
    EXPECT_NE(list.out.find("  CoverFade    0 to 1000"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("  gentle    WindX 0.012"), std::string::npos) << list.out;
}

// The summary gives each value as the plug-in will use it, read after the
// modules' OnModLoad, with the raw value beside it where they differ; the
// batch size in force is said once; what stopped the snow is named. Each
// case: the arguments, an environment variable for a module, and a line
// the summary must hold.
TEST_F(PreviewTool, TheSummarySaysWhatIsInForce) {
    const std::string setter = SETTER_MODULE, maxFlakes = Module("maxflakes");
    const struct Case {
        std::vector<std::string> args;
        const char* env;
        const char* value;
        const char* says;
    } cases[] = {
        {{"--module", setter}, nullptr, nullptr,
         "2000 flakes (CurrentSnowFlakes is 100000; the plug-in draws at most the store's 2000"},
        {{"--module", setter}, nullptr, nullptr, "batches  up to 64 flakes per game batch: a module set SnowFlakesPerBatch = 64\n"},
        {{"--module", setter}, nullptr, nullptr, "colour   rwRgbaWhite 0xff0080ff: red 255, green 128, blue 0"},
        {{"--module", setter}, nullptr, nullptr, " not in front)\n"},
        {{"--module", setter, "--flakes-per-batch", "4096"}, nullptr, nullptr,
         "batches  up to 256 flakes per game batch: --flakes-per-batch 4096 (a module had set 64; the option overrides "
         "it) (the plug-in takes at most 256)\n"},
        {{"--module", setter, "--flakes-per-batch", "0"}, nullptr, nullptr,
         "batches  one flake per game batch: --flakes-per-batch 0 (a module had set 64; the option overrides it)\n"},
        {{"--flakes-per-batch", "4", "--look-preset", "gentle"}, nullptr, nullptr,
         "batches  up to 4 flakes per game batch: --flakes-per-batch 4\n"},
        {{"--look-preset", "gentle"}, nullptr, nullptr,
         "batches  up to 256 flakes per game batch: the look's sizes and fades need each flake's own vertices\n"},
        {{"--weather", "1"}, nullptr, nullptr,
         "snow     none drawn in the last frame: intensity 0 at weather 1.00: snow falls only while the weather is "
         "above 0 and below 1, in full from 0.25 to 0.75"},
        {{"--set", "Draw Snow=Off"}, nullptr, nullptr,
         "snow     none drawn in the last frame: SnowVisible is off (\"Draw Snow\" = Off, or a module wrote it)"},
        {{"--module", setter}, "TEST_TARGET_SNOW", "0",
         "snow     none drawn in the last frame: intensity 0: TargetSnow is 0 (a module wrote it, e.g. the tuner's "
         "IntensityCeiling = 0)"},
        {{"--no-rain"}, nullptr, nullptr, "snow     none drawn in the last frame: the camera is in a no-rain zone"},
        {{}, nullptr, nullptr, "\"High\" has two densities: with no level stored, or level 2 stored, the plug-in starts "
                               "at 75 % of the store (1500 of 2000 flakes)"},
        // A module that writes MaxSnowFlakes after start-up changes nothing
        // the summary says: the store is the one VardSnow made.
        {{"--module", maxFlakes}, "TEST_MAX_FLAKES", "50000000", "flakes   last frame: moved 1500, sent 1500\n"},
        {{"--module", maxFlakes}, "TEST_MAX_FLAKES", "10", "setting  Snow Density = none stored (the entry shows High): 1500 flakes\n"},
        {{"--module", maxFlakes}, "TEST_MAX_FLAKES", "5000", "flakes   last frame: moved 1500, sent 1500\n"},
        {{"--draw-call-cost-us=20"}, nullptr, nullptr, "driver   each indexed draw costs an assumed 20 us of CPU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args{"--frames", "2", "--size", "64x36"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (c.env != nullptr) setenv(c.env, c.value, 1);
        const Outcome run = PreviewArgs(dir_, args);
        if (c.env != nullptr) unsetenv(c.env);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        EXPECT_LE(CountOf(run.out, "\nbatches "), 1) << run.out;
    }
}

// The plot gives the summary's median, and its scales in frames and us.
TEST_F(PreviewTool, ThePlotAndTheSummaryShareTheirFigures) {
    const Outcome plot = Preview(dir_, {"--frames", "20", "--size", "32x18", "--png", "p.png", "--plot", "t.png"});
    ASSERT_EQ(plot.status, 0) << plot.err;
    EXPECT_NE(plot.out.find("plot     t.png: hook time per frame, frames 1 to 20 along x, 0 to "), std::string::npos) << plot.out;
    EXPECT_NE(plot.out.find("wrote    p.png, t.png"), std::string::npos) << plot.out;
    const size_t inPlot = plot.out.find("; median "), inSummary = plot.out.find("included: median ");
    ASSERT_NE(inPlot, std::string::npos);
    ASSERT_NE(inSummary, std::string::npos);
    const double a = atof(plot.out.c_str() + inPlot + 9), b = atof(plot.out.c_str() + inSummary + 17);
    EXPECT_EQ(a, b) << plot.out;
    const std::string picture = ReadFile(dir_ + "/t.png");
    ASSERT_GT(picture.size(), 24u);
    EXPECT_EQ(picture.substr(1, 3), "PNG");
    EXPECT_EQ(BigEndian32(picture, 16), 800u);
    EXPECT_EQ(BigEndian32(picture, 20), 300u);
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

// A module given twice, or the plug-in given again as a module: the host
// loads a file once.
TEST_F(PreviewTool, TheHostLoadsAFileOnce) {
    for (const std::string& again : {SETTER_MODULE, std::string(VARDSNOW_PLUGIN)}) {
        std::vector<std::string> args{"--frames", "1", "--size", "32x18", "--module", SETTER_MODULE};
        if (again != SETTER_MODULE) args = {"--frames", "1", "--size", "32x18"};
        args.insert(args.end(), {"--module", again});
        const Outcome run = PreviewArgs(dir_, args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("is loaded already; not loaded again"), std::string::npos) << run.err;
        EXPECT_TRUE(FilesIn(dir_).empty());
    }
}

// A listing read by a reader that stops early ends quietly.
TEST_F(PreviewTool, AListingWhoseReaderStopsEndsQuietly) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fflush(stdout);
    const pid_t run = fork();
    if (run == 0) {
        dup2(fds[1], 1);
        const int err = open((dir_ + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0) _exit(127);
        dup2(err, 2);
        close(fds[0]);
        signal(SIGPIPE, SIG_DFL);
        execl(PREVIEW, PREVIEW, "--list-settings", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char first[16];
    ASSERT_GT(read(fds[0], first, sizeof first), 0);
    close(fds[0]);  // as head does, after its lines
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(WithoutNamespaceNote(ReadFile(dir_ + "/err.txt")), "");
}

// One frame as PNG and as GIF. The measures: how far neighbouring pixels
// of the top 60 rows (sky) differ, on average; and the flakes visible, as
// pixels at least 16 levels brighter than each of their four neighbours.
struct Picture {
    int width = 0, height = 0;
    std::vector<int> grey;  // (r + g + b) / 3
    double SkyRoughness() const {
        double sum = 0;
        int n = 0;
        for (int y = 0; y < std::min(60, height); ++y) {
            for (int x = 1; x < width; ++x, ++n) sum += std::abs(grey[static_cast<size_t>(y * width + x)] - grey[static_cast<size_t>(y * width + x - 1)]);
        }
        return n > 0 ? sum / n : 0.0;
    }
    int Flakes() const {
        int count = 0;
        for (int y = 1; y + 1 < height; ++y) {
            for (int x = 1; x + 1 < width; ++x) {
                const int c = grey[static_cast<size_t>(y * width + x)];
                const int around[4] = {grey[static_cast<size_t>(y * width + x - 1)], grey[static_cast<size_t>(y * width + x + 1)],
                                       grey[static_cast<size_t>((y - 1) * width + x)], grey[static_cast<size_t>((y + 1) * width + x)]};
                bool bright = true;
                for (int a : around) bright = bright && c >= a + 16;
                count += bright ? 1 : 0;
            }
        }
        return count;
    }
};

Picture FromPng(const std::string& path) {
    Picture p;
    int channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &p.width, &p.height, &channels, 3);
    if (data == nullptr) return p;
    for (int k = 0; k < p.width * p.height; ++k) p.grey.push_back((data[3 * k] + data[3 * k + 1] + data[3 * k + 2]) / 3);
    stbi_image_free(data);
    return p;
}

Picture FromGif(const std::string& path) {
    Picture p;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) return p;
    const ColorMapObject* map = gif->SColorMap;
    p.width = gif->SWidth;
    p.height = gif->SHeight;
    const SavedImage& frame = gif->SavedImages[gif->ImageCount - 1];
    for (int k = 0; k < p.width * p.height; ++k) {
        const GifColorType& c = map->Colors[frame.RasterBits[k]];
        p.grey.push_back((c.Red + c.Green + c.Blue) / 3);
    }
    DGifCloseFile(gif, &error);
    return p;
}

TEST_F(PreviewTool, TheGifKeepsTheSkySmoothAndTheFlakesVisible) {
    const Outcome run = Preview(dir_, {"--frames", "60", "--size", "480x270", "--set", "Snow Density=Very high", "--gif",
                                       "s.gif", "--gif-every", "59", "--png", "s.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Picture png = FromPng(dir_ + "/s.png"), gif = FromGif(dir_ + "/s.gif");
    ASSERT_EQ(gif.width, png.width);
    ASSERT_EQ(gif.grey.size(), png.grey.size());
    std::printf("sky roughness: png %.2f, gif %.2f; flakes visible: png %d, gif %d\n", png.SkyRoughness(),
                gif.SkyRoughness(), png.Flakes(), gif.Flakes());
    EXPECT_LE(gif.SkyRoughness(), png.SkyRoughness() + 1.0);
    EXPECT_GE(gif.Flakes(), png.Flakes() * 8 / 10);
    EXPECT_GT(png.Flakes(), 20);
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

TEST_F(PreviewTool, HelpNamesEveryOptionWithItsDefault) {
    const Outcome run = Preview(dir_, {"--help"});
    EXPECT_EQ(run.status, 0);
    // Every row of the options' table, its lines as they are, its default in them.
    PreviewOptions defaults;
    defaults.plugin = VARDSNOW_PLUGIN;
    ASSERT_GE(PreviewOptionRows().size(), 20u);
    for (const OptionRow& row : PreviewOptionRows()) {
        std::string lines = row.help;
        const size_t at = lines.find("{}");
        ASSERT_EQ(row.shown != nullptr, at != std::string::npos) << row.option << ": a default, and a place for it";
        if (row.shown != nullptr) lines.replace(at, 2, row.shown(defaults));
        EXPECT_EQ(lines.rfind("  " + std::string(row.option) + " ", 0), 0u) << row.option;
        EXPECT_NE(run.out.find(lines), std::string::npos) << row.option << " as its row has it:\n" << lines;
        // And an option without a value refuses one.
        if (row.kind == OptionKind::kFlag && row.flag != &PreviewOptions::help) {
            const Outcome joined = Preview(dir_, {std::string(row.option) + "=1"});
            EXPECT_EQ(joined.status, 2) << row.option;
        }
    }
    for (const char* text : {"FallSpread", "blizzard", "(default 150)", "(default 960x540)", "(default 0.50;",
                             "(default 0: its own 4096)", "none, gentle or blizzard"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
    EXPECT_NE(run.out.find("(default snow.png)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("any value above 0\n                     stops the snow"), std::string::npos) << run.out;
    EXPECT_TRUE(FilesIn(dir_).empty());
}

// ---- The hostile cases, one table ------------------------------------
//
// Each case runs the real preview as someone out to break it would, most
// with the fixture module tests/tools/modules/hostile_module.cpp doing the
// harm from inside the game process, and says what must hold. All but
// three cases (a full stdout, a session of its own, a plain holder of the
// report's pipe, which the earlier guards already met) failed on the
// preview before the guards they test.

// What one case has: its folders (TMPDIR is `tmp`, the run's own folder
// `work`), the environment the module reads, and what the run measured.
struct HostileRun {
    std::string dir, tmp, work;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    double seconds = 0.0;  // IntoPipe: until standard output's pipe ended
    double plain = 0.0;    // IntoPipe: the same run without the harm
    std::string skip;      // why the case cannot be tried here
    void Set(const char* name, const std::string& value) { env.push_back(std::make_unique<ScopedEnv>(name, value)); }
};

// How the preview is started: as a plain run; with standard output a pipe
// read to its end (`| tail`); with standard output on /dev/full; with the
// state folder on a full file system of the case's own.
enum class Launch { Plain, IntoPipe, FullStdout, FullStateFs };

struct HostileCase {
    const char* name;
    Launch launch;
    std::vector<std::string> (*arrange)(HostileRun&);  // the preview's arguments
    void (*check)(const Outcome&, HostileRun&);
};

std::vector<std::string> Args(std::initializer_list<std::string> more) {
    std::vector<std::string> args{"--frames", "2", "--size", "32x18"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::vector<std::string> WithHostile(HostileRun& h, const char* how, std::initializer_list<std::string> more = {}) {
    h.Set("TEST_HOSTILE", how);
    std::vector<std::string> args = Args(more);
    args.insert(args.end(), {"--module", Module("hostile")});
    return args;
}

// A run with standard output on /dev/full.
Outcome PreviewIntoFull(const std::string& folder, const std::vector<std::string>& args) {
    Outcome run;
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const int full = open("/dev/full", O_WRONLY);
        const int err = open((folder + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (full < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(127);
        dup2(full, 1);
        dup2(err, 2);
        std::vector<std::string> argv{PREVIEW};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.err = ReadFile(folder + ".err");
    return run;
}

// A run whose --state-dir is `dir`/small/state, on a 64 KiB tmpfs filled up
// first, in a mount namespace of its own (and a user namespace, for a plain
// user). `skip` says why when the kernel allows none.
Outcome PreviewOnFullFs(HostileRun& h, const std::vector<std::string>& args) {
    Outcome run;
    const std::string mountPoint = h.dir + "/small";
    mkdir(mountPoint.c_str(), 0700);
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        const bool root = uid == 0;
        if (unshare(root ? CLONE_NEWNS : (CLONE_NEWUSER | CLONE_NEWNS)) != 0) _exit(100);
        if (!root) {
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1\n";
            std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1\n";
        }
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(101);
        if (mount("vardsnow-test", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) _exit(102);
        mkdir((mountPoint + "/state").c_str(), 0700);
        {
            std::ofstream fill(mountPoint + "/fill");
            const std::string block(4096, 'x');
            for (int k = 0; k < 64 && fill; ++k) fill << block << std::flush;
        }
        const int out = open((h.work + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open((h.work + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || chdir(h.work.c_str()) != 0) _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<std::string> argv{PREVIEW};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--state-dir", mountPoint + "/state"});
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (run.status >= 100 && run.status <= 102) {
        h.skip = "no mount namespace with a tmpfs of the test's own here (step " + std::to_string(run.status - 100) +
                 "); the full file system is not tried";
    }
    run.out = ReadFile(h.work + ".out");
    run.err = ReadFile(h.work + ".err");
    return run;
}

// Escapers: the module's processes, whose pids it writes to `pids`. A run
// without the harm first, twice, for the time it takes; without a PID
// namespace (the first run's note) the case is skipped, since a fork
// hopper can escape the scans, unless the case asks for the scans itself.
std::vector<std::string> Escaper(HostileRun& h, const char* how, bool namespaced) {
    const std::vector<std::string> args = Args({"--module", Module("hostile")});
    const Outcome first = PreviewIntoPipe(h.work, args, h.plain);
    if (first.err.find(kNoNamespace) != std::string::npos) {
        h.skip = "the kernel allows no PID namespace here, so a fork hopper can escape: " + first.err;
    }
    PreviewIntoPipe(h.work, args, h.plain);
    h.Set("TEST_HOSTILE", how);
    h.Set("TEST_PID", h.dir + "/pids");
    h.Set("VARDSNOW_PREVIEW_NO_NAMESPACE", namespaced ? "0" : "1");
    return args;
}

void NothingOutlives(const Outcome& run, HostileRun& h, bool namespaced) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("wrote    snow.png"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("ended early"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("that the game process left running"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(kNoNamespace) == std::string::npos, namespaced) << run.err;
    EXPECT_LT(h.seconds, h.plain + 1.0) << "a run without them took " << h.plain << " s";
    const std::vector<long> live = LivePids(h.dir + "/pids");
    EXPECT_TRUE(live.empty()) << live.size() << " still run, " << live[0] << " the first";
    EXPECT_TRUE(StateFoldersIn(h.tmp).empty());
}

// Odd paths: a library the module loads from a folder so named, and the PNG
// over it.
std::vector<std::string> OddPath(HostileRun& h, const char* folder) {
    const std::string where = h.dir + "/" + folder;
    mkdir(where.c_str(), 0700);
    const std::string lib = where + "/libneed";
    std::ofstream(lib, std::ios::binary) << ReadFile(std::string(TEST_MODULES) + "/libtest_needed.so");
    h.Set("TEST_LIB", lib);
    return WithHostile(h, "dlopen", {"--png", lib});
}

void OddPathProtected(const Outcome& run, HostileRun&) {
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("a file the preview or its game process runs"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("frames   "), std::string::npos) << "frames were run: " << run.out;
    const char* lib = getenv("TEST_LIB");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(ReadFile(lib), ReadFile(std::string(TEST_MODULES) + "/libtest_needed.so")) << "the library is a picture now";
}

std::vector<std::string> LongName(HostileRun&, size_t length) {
    return Args({"--png", std::string(length - 4, 'n') + ".png"});
}

void LongNameRefused(const Outcome& run, HostileRun& h) {
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("its folder's file system takes"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("loaded"), std::string::npos) << "work began before the check";
    EXPECT_TRUE(FilesIn(h.work).empty()) << FilesIn(h.work)[0];
}

void FullSaid(const Outcome& run, const char* says) {
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
}

// The flakes line of the summary.
std::string FlakesLine(const std::string& out) {
    const size_t line = out.find("flakes   last frame:");
    return line == std::string::npos ? "" : out.substr(line, out.find('\n', line) - line);
}

const HostileCase kHostileCases[] = {
    // Only what a run made is removed.
    {"PrefixFoldersAndAStateDirWithThePrefixStay", Launch::Plain,
     [](HostileRun& h) {
         const Outcome kept = Preview(h.work, {"--frames", "1", "--size", "32x18", "--state-dir",
                                               h.tmp + "/vardsnow-preview-keep", "--set", "Snow Density=Low"});
         EXPECT_EQ(kept.status, 0) << kept.err;
         mkdir((h.tmp + "/vardsnow-preview-notes").c_str(), 0700);
         std::ofstream(h.tmp + "/vardsnow-preview-notes/todo.txt") << "mine";
         mkdir((h.tmp + "/vardsnow-preview-123-abcdef").c_str(), 0700);  // the former form
         std::ofstream(h.tmp + "/vardsnow-preview-123-abcdef/x") << "mine";
         const std::string unmarked = h.tmp + "/" + kScratchPrefix + "123-unmark";
         mkdir(unmarked.c_str(), 0700);
         std::ofstream(unmarked + "/x") << "mine";
         const std::string wrong = h.tmp + "/" + kScratchPrefix + "123-wrongm";
         mkdir(wrong.c_str(), 0700);
         std::ofstream(wrong + "/" + kMarkerName) << "my own words";
         MakeScratchFolder(h.tmp + "/" + kScratchPrefix + "123-stale1");
         if (geteuid() == 0) {
             const std::string others = h.tmp + "/" + kScratchPrefix + "123-other1";
             MakeScratchFolder(others);
             EXPECT_EQ(chown((others + "/" + kMarkerName).c_str(), 1, 1), 0);
             EXPECT_EQ(chown(others.c_str(), 1, 1), 0);
         }
         return Args({});
     },
     [](const Outcome& run, HostileRun& h) {
         EXPECT_EQ(run.status, 0) << run.err;
         EXPECT_EQ(ReadFile(h.tmp + "/vardsnow-preview-keep/zorv-settings.ini"), "[settings]\nSNWDNS = 0\n");
         EXPECT_EQ(ReadFile(h.tmp + "/vardsnow-preview-notes/todo.txt"), "mine");
         EXPECT_EQ(ReadFile(h.tmp + "/vardsnow-preview-123-abcdef/x"), "mine");
         EXPECT_EQ(ReadFile(h.tmp + "/" + kScratchPrefix + "123-unmark/x"), "mine");
         EXPECT_EQ(ReadFile(h.tmp + "/" + kScratchPrefix + "123-wrongm/" + kMarkerName), "my own words");
         EXPECT_NE(KindAt(h.tmp + "/" + kScratchPrefix + "123-stale1"), static_cast<mode_t>(S_IFDIR))
             << "a killed run's folder stays";
         if (geteuid() == 0) {
             EXPECT_EQ(KindAt(h.tmp + "/" + kScratchPrefix + "123-other1"), static_cast<mode_t>(S_IFDIR))
                 << "another user's folder went";
         }
     }},
    {"ARunsTemporaryFolderIsNoStateDir", Launch::Plain,
     [](HostileRun& h) {
         MakeScratchFolder(h.tmp + "/" + kScratchPrefix + "123-given1");
         return Args({"--state-dir", h.tmp + "/" + kScratchPrefix + "123-given1"});
     },
     [](const Outcome& run, HostileRun&) {
         EXPECT_EQ(run.status, 2);
         EXPECT_NE(run.err.find("is a temporary state folder of a preview run"), std::string::npos) << run.err;
     }},
    // The module swaps the run's temporary state folder for a link to the
    // user's folder: that folder keeps its files, and the run says it left
    // its own.
    {"AStateFolderSwappedForALinkIsLeftAlone", Launch::Plain,
     [](HostileRun& h) {
         const std::string target = h.dir + "/precious";
         mkdir(target.c_str(), 0700);
         std::ofstream(target + "/zorv-settings.ini") << "[settings]\nSNWDNS = 3\n";
         std::ofstream(target + "/notes.txt") << "mine";
         h.Set("TEST_TARGET", target);
         return WithHostile(h, "swap");
     },
     [](const Outcome& run, HostileRun& h) {
         EXPECT_EQ(run.status, 0) << run.err;
         EXPECT_NE(run.err.find("is no longer where it was made"), std::string::npos) << run.err;
         EXPECT_EQ(ReadFile(h.dir + "/precious/notes.txt"), "mine");
         EXPECT_EQ(ReadFile(h.dir + "/precious/zorv-settings.ini"), "[settings]\nSNWDNS = 3\n");
     }},
    // Mapped files by device and inode.
    {"AMappedLibraryInAFolderWithANewline", Launch::Plain, [](HostileRun& h) { return OddPath(h, "new\nline"); },
     OddPathProtected},
    {"AMappedLibraryInAFolderEndingInASpace", Launch::Plain,
     [](HostileRun& h) { return OddPath(h, "trailing space "); }, OddPathProtected},
    {"AMappedLibraryInAFolderWithATab", Launch::Plain, [](HostileRun& h) { return OddPath(h, "a\ttab"); },
     OddPathProtected},
    {"AMappedLibraryInAFolderNotUtf8", Launch::Plain, [](HostileRun& h) { return OddPath(h, "not utf-8 \xff\xfe"); },
     OddPathProtected},
    // Processes that try to outlive the run, through `| tail`.
    {"ALeaderWhoseThreadsRun", Launch::IntoPipe, [](HostileRun& h) { return Escaper(h, "zombie", true); },
     [](const Outcome& run, HostileRun& h) { NothingOutlives(run, h, true); }},
    {"ASessionOfItsOwn", Launch::IntoPipe, [](HostileRun& h) { return Escaper(h, "setsid", true); },
     [](const Outcome& run, HostileRun& h) { NothingOutlives(run, h, true); }},
    {"AForkHopper", Launch::IntoPipe, [](HostileRun& h) { return Escaper(h, "hopper", true); },
     [](const Outcome& run, HostileRun& h) { NothingOutlives(run, h, true); }},
    {"AHolderOfTheReportsPipe", Launch::IntoPipe, [](HostileRun& h) { return Escaper(h, "holder", true); },
     [](const Outcome& run, HostileRun& h) { NothingOutlives(run, h, true); }},
    {"ALeaderWhoseThreadsRunWithoutANamespace", Launch::IntoPipe,
     [](HostileRun& h) { return Escaper(h, "zombie", false); },
     [](const Outcome& run, HostileRun& h) { NothingOutlives(run, h, false); }},
    {"AHolderWithoutANamespace", Launch::IntoPipe, [](HostileRun& h) { return Escaper(h, "holder", false); },
     [](const Outcome& run, HostileRun& h) { NothingOutlives(run, h, false); }},
    // Names of 241 to 255 bytes: the .partial- name beside them is too long.
    {"AName241BytesLong", Launch::Plain, [](HostileRun& h) { return LongName(h, 241); }, LongNameRefused},
    {"AName255BytesLong", Launch::Plain, [](HostileRun& h) { return LongName(h, 255); }, LongNameRefused},
    // Standard output on /dev/full, in every mode.
    {"AFullStdoutForARun", Launch::FullStdout, [](HostileRun&) { return Args({"--png", "full.png"}); },
     [](const Outcome& run, HostileRun& h) {
         FullSaid(run, "the summary could not be written");
         EXPECT_EQ(ReadFile(h.work + "/full.png").substr(1, 3), "PNG");
     }},
    {"AFullStdoutForTheListing", Launch::FullStdout,
     [](HostileRun&) { return std::vector<std::string>{"--list-settings"}; },
     [](const Outcome& run, HostileRun&) { FullSaid(run, "the listing could not be written"); }},
    {"AFullStdoutForTheHelp", Launch::FullStdout, [](HostileRun&) { return std::vector<std::string>{"--help"}; },
     [](const Outcome& run, HostileRun&) { FullSaid(run, "the help could not be written"); }},
    // The state folder on a full file system: the density is not kept.
    {"AFullStateFileSystem", Launch::FullStateFs,
     [](HostileRun&) { return Args({"--png", "p.png", "--set", "Snow Density=Low"}); },
     [](const Outcome& run, HostileRun& h) {
         EXPECT_EQ(run.status, 1) << run.err;
         EXPECT_NE(run.out.find("setting  Snow Density = Low, not kept"), std::string::npos) << run.out;
         EXPECT_NE(run.err.find("a setting chosen was not kept"), std::string::npos) << run.err;
         EXPECT_EQ(ReadFile(h.work + "/p.png").substr(1, 3), "PNG");
     }},
    // Descriptors a module made non-blocking: a report over 64 KiB.
    {"NonBlockingDescriptors", Launch::Plain,
     [](HostileRun& h) {
         return WithHostile(h, "nonblock", {"--frames", "6", "--size", "480x270", "--png", "big.png", "--gif", "big.gif",
                                            "--gif-every", "1"});
     },
     [](const Outcome& run, HostileRun& h) {
         EXPECT_EQ(run.status, 0) << run.err;
         const std::string gif = ReadFile(h.work + "/big.gif");
         EXPECT_GT(gif.size() + ReadFile(h.work + "/big.png").size(), 65536u) << "the report was not over 64 KiB";
         EXPECT_EQ(gif.substr(0, 6), "GIF89a");
         EXPECT_EQ(gif.back(), '\x3b');
     }},
    // A report the module forged, its PNG a few bytes of text.
    {"AForgedReport", Launch::Plain,
     [](HostileRun& h) {
         std::ofstream(h.work + "/old.png") << "the old picture";
         return WithHostile(h, "forge", {"--png", "old.png"});
     },
     [](const Outcome& run, HostileRun& h) {
         EXPECT_EQ(run.status, 3) << run.err;
         EXPECT_NE(run.err.find("a picture that is not a PNG of 32x18"), std::string::npos) << run.err;
         EXPECT_EQ(ReadFile(h.work + "/old.png"), "the old picture");
     }},
    // A hard link elsewhere to the host's file in the state folder.
    {"AHardLinkToTheStateFile", Launch::Plain,
     [](HostileRun& h) {
         mkdir((h.dir + "/state").c_str(), 0700);
         std::ofstream(h.dir + "/state/zorv-settings.ini") << "[settings]\nSNWDNS = 1\n";
         EXPECT_EQ(link((h.dir + "/state/zorv-settings.ini").c_str(), (h.work + "/hard").c_str()), 0);
         return Args({"--state-dir", h.dir + "/state", "--png", "hard"});
     },
     [](const Outcome& run, HostileRun& h) {
         EXPECT_EQ(run.status, 2);
         EXPECT_NE(run.err.find("/state/zorv-settings.ini, a file in the state folder"), std::string::npos) << run.err;
         EXPECT_EQ(ReadFile(h.dir + "/state/zorv-settings.ini"), "[settings]\nSNWDNS = 1\n");
     }},
    // What the summary says.
    {"ATimeStepTooSmallToMoveARecord", Launch::Plain,
     [](HostileRun&) { return Args({"--time-step", "0.000001", "--flakes-per-batch", "256"}); },
     [](const Outcome& run, HostileRun&) {
         EXPECT_EQ(run.status, 0) << run.err;
         EXPECT_NE(run.out.find("time step 0.000001"), std::string::npos) << run.out;
         EXPECT_NE(FlakesLine(run.out), "") << run.out;
         EXPECT_EQ(FlakesLine(run.out).find('-'), std::string::npos) << FlakesLine(run.out);
     }},
    {"AnEngineThatRefusesEveryFlake", Launch::Plain,
     [](HostileRun&) { return Args({"--engine-vertex-limit", "5", "--flakes-per-batch", "256"}); },
     [](const Outcome& run, HostileRun&) {
         EXPECT_EQ(run.status, 0) << run.err;
         EXPECT_NE(run.out.find("snow     none drawn in the last frame: the engine refused every flake"), std::string::npos)
             << run.out;
         EXPECT_EQ(run.out.find("no flake of the field was in view"), std::string::npos) << run.out;
     }},
    {"AWeatherJustBelowOne", Launch::Plain, [](HostileRun&) { return Args({"--weather", "0.999"}); },
     [](const Outcome& run, HostileRun&) {
         EXPECT_EQ(run.status, 0) << run.err;
         EXPECT_NE(run.out.find("weather 0.999,"), std::string::npos) << run.out;
     }},
};

class PreviewHostile : public PreviewRun, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(PreviewHostile, Holds) {
    const HostileCase& c = GetParam();
    HostileRun h;
    h.dir = dir_;
    h.tmp = tmp_;
    h.work = work_;
    const std::vector<std::string> args = c.arrange(h);
    if (!h.skip.empty()) GTEST_SKIP() << h.skip;
    Outcome run;
    switch (c.launch) {
        case Launch::Plain: run = PreviewArgs(work_, args); break;
        case Launch::IntoPipe: run = PreviewIntoPipe(work_, args, h.seconds); break;
        case Launch::FullStdout:
            if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
            run = PreviewIntoFull(work_, args);
            break;
        case Launch::FullStateFs: run = PreviewOnFullFs(h, args); break;
    }
    if (!h.skip.empty()) GTEST_SKIP() << h.skip;
    c.check(run, h);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewHostile, ::testing::ValuesIn(kHostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& param) { return std::string(param.param.name); });

}  // namespace
