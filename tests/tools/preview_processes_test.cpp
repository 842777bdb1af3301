// vardsnow-preview's processes and signals: interrupts, a game process that
// ends early or crashes, what a module starts, and what a SIGKILL leaves.
#include "fd_passing.h"
#include "preview_support.h"

namespace {

using namespace preview_testing;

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

// A process outside the run that holds the report's pipe (a module handed
// it the pipe's write end) and keeps writing into it cannot keep the
// preview reading: the preview ends a second after its game process, and
// the writer's next write finds no reader.
TEST_F(PreviewRun, AWriterOutsideTheRunCannotKeepItReading) {
    const std::string path = dir_ + "/sock";
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof at.sun_path);
    memcpy(at.sun_path, path.c_str(), path.size());
    ASSERT_EQ(bind(server, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(server, 1), 0);
    // The writer: a byte every 20 ms for at most a minute, once it has the
    // pipe. Its exit: 0 when a write found no reader, 3 when it wrote for
    // the whole minute, 1 or 2 when it never had the pipe.
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        pollfd p{server, POLLIN, 0};
        if (poll(&p, 1, 60000) != 1) _exit(1);
        const int from = accept(server, nullptr, nullptr);
        const int pipeEnd = from < 0 ? -1 : testing_support::ReceiveDescriptor(from);
        if (pipeEnd < 0) _exit(2);
        signal(SIGPIPE, SIG_IGN);
        for (int k = 0; k < 3000; ++k) {
            if (write(pipeEnd, "x", 1) != 1) _exit(0);
            usleep(20000);
        }
        _exit(3);
    }
    close(server);
    const ScopedEnv how("TEST_HOSTILE", "sender"), where("TEST_SOCKET", path);
    const Outcome run = Preview(work_, {"--frames", "2", "--size", "32x18", "--module", Module("hostile")});
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "0: the preview stopped reading first; 3: it read for the writer's minute";
    EXPECT_EQ(run.status, 3) << "bytes from outside in the report leave it not whole: " << run.err;
}

}  // namespace
