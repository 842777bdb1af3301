// What the preview's tests share: running vardsnow-preview as a user runs
// it (in a folder, with its stdout and stderr in files beside it), reading
// what it wrote, and the two fixtures, PreviewTool (a folder of its own)
// and PreviewRun (a TMPDIR and a work folder of its own, for runs that
// make state folders and processes).
#pragma once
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

#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "options.h"
#include "temp_dir.h"

namespace preview_testing {

// A test module of tests/tools/modules, as built.
inline std::string Module(const char* name) { return std::string(TEST_MODULES) + "/libtest_" + name + "_module.so"; }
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

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline mode_t KindAt(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Starts `program` in `folder` with stdout and stderr in files beside it.
inline pid_t StartProgram(const std::string& program, const std::string& folder, const std::vector<std::string>& args) {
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

inline pid_t StartPreview(const std::string& folder, const std::vector<std::string>& args) {
    return StartProgram(PREVIEW, folder, args);
}

// Runs `program` to its end.
inline Outcome RunProgram(const std::string& program, const std::string& folder, const std::vector<std::string>& args) {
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

inline Outcome PreviewArgs(const std::string& folder, const std::vector<std::string>& args) {
    return RunProgram(PREVIEW, folder, args);
}

inline Outcome Preview(const std::string& folder, std::initializer_list<std::string> args) {
    return PreviewArgs(folder, std::vector<std::string>(args));
}

// Standard error without the note a run makes where the kernel allows no
// PID namespace (it says so once, on a line of its own).
inline std::string WithoutNamespaceNote(const std::string& err) {
    std::string kept;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("runs without a PID namespace of its own") == std::string::npos) kept += line + "\n";
    }
    return kept;
}

inline int CountOf(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

inline std::vector<std::string> FilesIn(const std::string& folder) {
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

inline uint32_t BigEndian32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
    return v;
}

class PreviewTool : public ::testing::Test {
protected:
    testing_support::TempDir temp_;
    const std::string dir_ = temp_.path();
};

// Until the run has loaded the plug-in (its summary's first line is out).
inline bool WaitForLine(const std::string& folder, const std::string& line) {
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
inline std::vector<std::string> StateFoldersIn(const std::string& tmp) {
    std::vector<std::string> found;
    for (const std::string& name : FilesIn(tmp)) {
        if (name.rfind(kScratchPrefix, 0) == 0) found.push_back(name);
    }
    return found;
}

// A folder as a killed run of the preview leaves it: its name and marker.
inline void MakeScratchFolder(const std::string& path) {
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

// In a child: becomes the preview with `args` (and `more` after them), or
// ends with 127.
[[noreturn]] inline void ExecPreview(const std::vector<std::string>& args, const std::vector<std::string>& more = {}) {
    std::vector<std::string> argv{PREVIEW};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), more.begin(), more.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
}

inline double Seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A run as `vardsnow-preview ... | tail` has it: standard output a pipe read
// to its end. Its seconds until that end (every writer gone) in `seconds`.
inline Outcome PreviewIntoPipe(const std::string& folder, const std::vector<std::string>& args, double& seconds) {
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
        ExecPreview(args);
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
inline std::vector<long> LivePids(const std::string& file) {
    std::vector<long> live;
    std::istringstream in(ReadFile(file));
    for (long pid = 0; in >> pid;) {
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) == 0) live.push_back(pid);
    }
    return live;
}


// What a run says where the kernel gives it no PID namespace of its own.
const char kNoNamespace[] = "runs without a PID namespace of its own";

}  // namespace preview_testing
