// vardsnow-window as a user starts it: with no display, with the
// preview's bad options, interrupted, and once on a real X server (Xvfb)
// with a real pointer and keyboard driven by xdotool.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "temp_dir.h"
#include "window_driver.h"

namespace {

// Runs the built programs as child processes and judges them by exit status, output and the files
// they leave. Start forks into a folder and sends output to .out and .err there; Finish waits,
// reads both and unlinks them, so a later FilesIn lists what the program itself left. Two children
// running at once need different folders, since those two names are fixed. The last test adds an
// Xvfb server and drives the window through xdotool, with a second window in this process telling
// it where the slider lies.
struct Outcome {
    // Stays -1 when waitpid fails, as it does for a child that was reaped before Finish was
    // called.
    int status = -1;  // as waitpid gave it
    std::string out, err;
};

// A file that is missing or can't be opened reads as empty text, which lets WaitFor poll for a
// file the child has yet to create.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Hidden files count too, and the order is the directory's own, unsorted. A folder that can't be
// opened gives the same empty list as an empty one.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
        }
        closedir(d);
    }
    return names;
}

// Starts `argv` in `folder` with `env` as its whole environment, its
// output into files there.
pid_t Start(const std::string& folder, const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const pid_t pid = fork();
    if (pid == 0) {
        // _exit, not exit: the child must not flush the parent's copied stdio buffers or run its
        // exit handlers. 126 and 127 differ from the 2 that the tests expect of the programs, so a
        // failed start shows in the status.
        if (chdir(folder.c_str()) != 0) _exit(126);
        // The folder has to be an absolute path: after the chdir above, a relative one would be
        // looked up inside itself.
        const int out = open((folder + "/.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open((folder + "/.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        // The arrays point into the strings of argv and env, which the child's copy of memory
        // keeps alive until execve replaces it. Both need the closing null pointer.
        std::vector<char*> a, e;
        for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        e.push_back(nullptr);
        // execve searches no PATH, so argv[0] has to be a path that still holds after the chdir.
        execve(a[0], a.data(), e.data());
        _exit(127);
    }
    return pid;
}

// Blocks without a time limit until the child ends; by then all it wrote is in the two files. A
// caller that may face a hanging child has to kill it first.
Outcome Finish(pid_t pid, const std::string& folder) {
    Outcome o;
    waitpid(pid, &o.status, 0);
    o.out = ReadFile(folder + "/.out");
    o.err = ReadFile(folder + "/.err");
    unlink((folder + "/.out").c_str());
    unlink((folder + "/.err").c_str());
    return o;
}

// The environment a test run had, less the display's names.
std::vector<std::string> EnvWithout(std::initializer_list<const char*> names) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        bool drop = false;
        // The '=' test makes the match a whole name: dropping DISPLAY takes out DISPLAY=:0 but
        // leaves DISPLAYS=1. After a full match the index is at worst the string's terminating
        // zero.
        for (const char* n : names) drop = drop || (strncmp(*e, n, strlen(n)) == 0 && (*e)[strlen(n)] == '=');
        if (!drop) env.emplace_back(*e);
    }
    return env;
}

class WindowProgram : public ::testing::Test {
protected:
    // Two folders, so that a state folder left under TMPDIR can be told from a file written into
    // the working folder.
    void SetUp() override {
        tmp_ = temp_.path() + "/tmp";
        here_ = temp_.path() + "/here";
        ASSERT_EQ(mkdir(tmp_.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(here_.c_str(), 0700), 0);
    }
    // This run's environment without the display's names, TMPDIR a
    // folder of the test's, and `add`.
    std::vector<std::string> Env(std::vector<std::string> add) const {
        // TMPDIR and, in some tests, the others are added again below; taking the old ones out
        // first avoids a name that stands in the environment twice with two values.
        std::vector<std::string> env = EnvWithout({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "TMPDIR", "LSAN_OPTIONS"});
        env.push_back("TMPDIR=" + tmp_);
        env.insert(env.end(), add.begin(), add.end());
        return env;
    }

    testing_support::TempDir temp_;
    std::string tmp_, here_;
};

TEST_F(WindowProgram, WithNoDisplayItSaysSoAndWritesNothing) {
    const Outcome o = Finish(Start(here_, {WINDOW}, Env({})), here_);
    ASSERT_TRUE(WIFEXITED(o.status));
    EXPECT_EQ(WEXITSTATUS(o.status), 2);
    EXPECT_EQ(o.err, "vardsnow-window: no display (DISPLAY and WAYLAND_DISPLAY are unset): use --png, or run it "
                     "under xvfb-run\n");
    EXPECT_TRUE(FilesIn(here_).empty());
    EXPECT_TRUE(FilesIn(tmp_).empty()) << "no state folder made";
    // An empty name is no display either.
    const Outcome empty = Finish(Start(here_, {WINDOW}, Env({"DISPLAY="})), here_);
    EXPECT_EQ(WEXITSTATUS(empty.status), 2) << empty.err;
}

TEST_F(WindowProgram, OptionErrorsAreThePreviews) {
    const struct {
        std::vector<std::string> args;
    } cases[] = {{{"--frames", "0"}}, {{"--size", "10x10"}}, {{"--look", "Windx=1"}}, {{"--nonsense"}},
                 {{"--png", "a.gif"}}};
    for (const auto& c : cases) {
        std::vector<std::string> w{WINDOW}, p{PREVIEW};
        w.insert(w.end(), c.args.begin(), c.args.end());
        p.insert(p.end(), c.args.begin(), c.args.end());
        // The window gets a video driver because a missing display also ends it with status 2,
        // which would hide whether the option was refused.
        const Outcome ow = Finish(Start(here_, w, Env({"SDL_VIDEODRIVER=dummy"})), here_);
        const Outcome op = Finish(Start(here_, p, Env({})), here_);
        EXPECT_EQ(WEXITSTATUS(ow.status), 2) << c.args[0];
        // Cuts the preview's first message from its colon up to the line end: "name: bad size"
        // leaves ": bad size". Put after vardsnow-window, that is the line the window has to print
        // for the same arguments.
        const std::string line = op.err.substr(op.err.find(':'), op.err.find('\n') - op.err.find(':'));
        EXPECT_NE(ow.err.find("vardsnow-window" + line), std::string::npos) << ow.err << " vs " << op.err;
        EXPECT_TRUE(FilesIn(here_).empty()) << c.args[0];
    }
    // The tuner's file is never the host's own copy in the state folder.
    ASSERT_EQ(mkdir((here_ + "/state").c_str(), 0700), 0);
    const Outcome copy = Finish(Start(here_, {WINDOW, "--state-dir", "state", "--tuner-ini", "state/VardSnowTuner.ini"},
                                      Env({"SDL_VIDEODRIVER=dummy"})), here_);
    EXPECT_EQ(WEXITSTATUS(copy.status), 2);
    EXPECT_NE(copy.err.find("is in the state folder"), std::string::npos) << copy.err;
    // The refusal has to come before the window puts anything into the folder.
    EXPECT_TRUE(FilesIn(here_ + "/state").empty());
    rmdir((here_ + "/state").c_str());
    // "x" and "./x" differ as text but are one file, so comparing the two option strings would not
    // be enough to catch this.
    const Outcome same = Finish(Start(here_, {WINDOW, "--png", "x", "--tuner-ini", "./x"}, Env({"SDL_VIDEODRIVER=dummy"})), here_);
    EXPECT_EQ(WEXITSTATUS(same.status), 2);
    EXPECT_NE(same.err.find("name the same file"), std::string::npos) << same.err;
    const Outcome gif = Finish(Start(here_, {WINDOW, "--gif", "x.gif"}, Env({"SDL_VIDEODRIVER=dummy"})), here_);
    EXPECT_EQ(WEXITSTATUS(gif.status), 2);
    EXPECT_NE(gif.err.find("--gif is the preview's"), std::string::npos) << gif.err;
}

// Looks about 20 times a second, so 60 seconds are 1200 tries; the time spent reading comes on
// top.
bool WaitFor(const std::string& path, const std::string& text, int seconds) {
    for (int k = 0; k < seconds * 20; ++k) {
        if (ReadFile(path).find(text) != std::string::npos) return true;
        usleep(50000);
    }
    return false;
}

TEST_F(WindowProgram, AnInterruptEndsTheRunAndLeavesNothingBehind) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        const pid_t pid = Start(here_, {WINDOW, "--size", "160x90"}, Env({"SDL_VIDEODRIVER=dummy"}));
        ASSERT_TRUE(WaitFor(here_ + "/.out", "setting", 60)) << ReadFile(here_ + "/.err");
        ASSERT_FALSE(FilesIn(tmp_).empty()) << "its state folder, while it runs";
        // The text shows that the program has started; this gives it a moment to get further
        // before the signal lands.
        usleep(300000);
        kill(pid, sig);
        const Outcome o = Finish(pid, here_);
        // A clean exit with some code would fail here. The process has to die of the signal
        // itself, and its state folder has to be gone all the same.
        ASSERT_TRUE(WIFSIGNALED(o.status)) << o.err;
        EXPECT_EQ(WTERMSIG(o.status), sig);
        EXPECT_TRUE(FilesIn(tmp_).empty()) << "its state folder removed";
        EXPECT_TRUE(FilesIn(here_).empty()) << "nothing written";
    }
}

// An X server of the test's own: Xvfb on a free display number.
class Xvfb {
public:
    // With -displayfd the server picks a free display and writes its number to the pipe. If a step
    // fails, display_ stays empty, which the caller has to check.
    Xvfb() {
        int fds[2];
        if (access(XVFB, X_OK) != 0 || pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The child keeps the write end open across execl, since the server is told that
            // descriptor's number.
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execl(XVFB, XVFB, "-displayfd", fd.c_str(), "-screen", "0", "1400x800x24", "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        // With the parent's copy of the write end closed, a server that dies early gives end of
        // file on the pipe and ends the loop below at once, not after the 20 seconds poll allows.
        close(fds[1]);
        // The number, up to its newline (it may come in more than one read).
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (number.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1) number += c;
        // Without its newline the number may be cut short: "1" of "10" would name another display.
        if (number.find('\n') != std::string::npos) display_ = ":" + std::to_string(atoi(number.c_str()));
        close(fds[0]);
    }
    ~Xvfb() {
        // The test for a real child matters: pid_ is -1 when none was started, and kill with -1
        // signals all processes this user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Forces three bytes a pixel. A file that is missing or can't be decoded gives an empty vector, so
// callers can poll while the picture is being written.
std::vector<unsigned char> PngPixels(const std::string& path) {
    int w = 0, h = 0, channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &channels, 3);
    std::vector<unsigned char> rgb;
    if (data != nullptr) rgb.assign(data, data + static_cast<size_t>(w) * h * 3);
    stbi_image_free(data);
    return rgb;
}

TEST_F(WindowProgram, UnderXvfbARealPointerDragsASliderAndTheWindowsPixelsChange) {
    if (access(XDOTOOL, X_OK) != 0 || access(XVFB, X_OK) != 0) GTEST_SKIP() << "needs xvfb and xdotool (scripts/setup.sh window)";
    // Where the slider is: the same panel laid out in this process.
    float x = 0, y = 0;
    {
        // Same picture size as the program started below, so the slider sits at the same place.
        // This window is destroyed at the end of the block, before the other one starts.
        WindowOptions o;
        o.preview.plugin = VARDSNOW_PLUGIN;
        o.preview.width = 480;
        o.preview.height = 270;
        o.preview.frames = 1;
        o.framesGiven = true;
        o.preview.stateDir = temp_.path() + "/layout";
        o.stateDir = o.preview.stateDir;
        o.tunerIni = temp_.path() + "/layout.ini";
        TuningWindow w;
        std::string error;
        ASSERT_TRUE(w.Open(o, error)) << error;
        WindowDriver d(w);
        ASSERT_TRUE(d.RunTo(1));
        ASSERT_TRUE(d.Centre("FlakeSize", x, y, 0.0f));
    }
    Xvfb server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    // D-Bus, which SDL opens on X11, keeps an allocation for the process:
    // LeakSanitizer lets that one pass (lsan-x11.supp), and no other.
    const std::vector<std::string> env = Env({"DISPLAY=" + server.Display(), "LSAN_OPTIONS=suppressions=" LSAN_X11});
    const pid_t window = Start(here_, {WINDOW, "--size", "480x270", "--frames", "3", "--png", "view.png",
                                       "--set", "Snow Density=Very high"}, env);
    auto xdotool = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{XDOTOOL};
        argv.insert(argv.end(), args.begin(), args.end());
        // Not here_: the window is still running there, and its .out and .err would be truncated
        // and then unlinked.
        const std::string folder = temp_.path();
        return Finish(Start(folder, argv, env), folder);
    };
    Outcome found;
    for (int k = 0; k < 300 && found.out.empty(); ++k) {  // a minute, for a loaded machine
        found = xdotool({"search", "--name", "VardSnow tuning"});
        if (found.out.empty()) usleep(200000);
    }
    // The search prints one window id a line; the first is taken.
    const std::string id = found.out.substr(0, found.out.find('\n'));
    ASSERT_FALSE(id.empty()) << "no window: " << ReadFile(here_ + "/.err") << ReadFile(here_ + "/.out");
    // No window manager was started on this server, so the keyboard focus is set by hand; the keys
    // sent below need it.
    xdotool({"windowfocus", "--sync", id});
    // No OpenGL: SDL on Linux would open a GL context (Mesa's) to judge how
    // to present the window's pixels, unless told not to.
    const std::string maps = ReadFile("/proc/" + std::to_string(window) + "/maps");
    // Shows that the map was really read: an empty text would pass the two checks after it.
    EXPECT_NE(maps.find("libSDL2"), std::string::npos);
    EXPECT_EQ(maps.find("libGL"), std::string::npos) << "an OpenGL library in the window";
    EXPECT_EQ(maps.find("_dri.so"), std::string::npos) << "a Mesa driver in the window";
    // Its title says where it stands: paused at frame 3, then its picture.
    auto waitForTitle = [&](const std::string& text) {
        for (int k = 0; k < 600; ++k) {
            if (xdotool({"getwindowname", id}).out.find(text) != std::string::npos) return true;
            usleep(100000);
        }
        return false;
    };
    ASSERT_TRUE(waitForTitle("paused at frame 3"));
    xdotool({"key", "ctrl+p"});
    for (int k = 0; k < 300 && access((here_ + "/view.png").c_str(), F_OK) != 0; ++k) usleep(100000);
    const std::vector<unsigned char> before = PngPixels(here_ + "/view.png");
    ASSERT_FALSE(before.empty()) << ReadFile(here_ + "/.err");

    // FlakeSize from its left end (0.25) to its right end (8): large flakes.
    const std::string x0 = std::to_string(static_cast<int>(x) + 2), y0 = std::to_string(static_cast<int>(y));
    xdotool({"mousemove", "--window", id, x0, y0});
    usleep(200000);
    // The pauses around the press let the window take it in before the pointer moves on.
    xdotool({"mousedown", "1"});
    usleep(200000);
    for (int step = 1; step <= 5; ++step) {
        xdotool({"mousemove", "--window", id, std::to_string(static_cast<int>(x) + 60 * step), y0});
        usleep(100000);
    }
    xdotool({"mouseup", "1"});
    usleep(300000);
    ASSERT_TRUE(waitForTitle("(unsaved)")) << "the drag changed the look";
    xdotool({"key", "n"});  // one frame with the new size
    ASSERT_TRUE(waitForTitle("paused at frame 4"));
    xdotool({"key", "ctrl+p"});
    std::vector<unsigned char> after;
    // The second picture goes to the same name, so the old one may still be read at first. The
    // loop waits until the file decodes and differs from the first, for about 30 seconds.
    for (int k = 0; k < 300 && (after.empty() || after == before); ++k) {
        usleep(100000);
        after = PngPixels(here_ + "/view.png");
    }
    // Closed with the slider's change unsaved: it asks; D discards.
    xdotool({"key", "ctrl+q"});
    usleep(500000);
    int status = 0;
    // With WNOHANG, 0 means that the child is still running.
    EXPECT_EQ(waitpid(window, &status, WNOHANG), 0) << "it asks before it closes";
    xdotool({"key", "d"});
    int waited = 0;
    for (; waited < 300 && waitpid(window, &status, WNOHANG) == 0; ++waited) usleep(100000);
    // Finish waits without a limit, so a window that did not close is killed first. The count,
    // checked below, tells that case apart.
    if (waited == 300) kill(window, SIGKILL);
    const Outcome o = Finish(window, here_);  // its output; it was reaped above
    ASSERT_EQ(after.size(), before.size());
    // The next frame alone changes some pixels; flakes eight times as wide
    // light many more.
    size_t brighter = 0;
    // The sum is done in int, so 250 + 24 is 274 and does not wrap. The limit below is 2 percent:
    // 480 x 270 x 3 is 388800 bytes, and more than 7776 of them must have grown by over 24.
    for (size_t k = 0; k < after.size(); ++k) brighter += after[k] > before[k] + 24;
    EXPECT_GT(brighter, after.size() / 50) << o.err;
    EXPECT_LT(waited, 300) << "closed";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << o.err;
    EXPECT_TRUE(FilesIn(tmp_).empty()) << "its state folder removed";
    EXPECT_EQ(FilesIn(here_), std::vector<std::string>{"view.png"}) << "no tuner's file: the change was discarded";
}

}  // namespace
