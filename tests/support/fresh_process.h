// Process tests load the real plug-in, whose start-up runs once per process.
// Each test therefore runs its body in a child forked from a test process
// that has not loaded the plug-in; assertion failures in the child are
// printed there and turn into the child's exit status.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <string>

namespace testing_support {

// qemu-arm 7.2 kills the child of glibc's fork() (its CLONE_CHILD_SETTID
// bookkeeping); a bare clone is enough here, since the test process runs a
// single thread.
inline pid_t ForkTestProcess() {
#if defined(__arm__)
    return static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
#else
    return fork();
#endif
}

template <typename Body>
void InFreshProcess(Body body) {
    fflush(stdout);
    fflush(stderr);
    const pid_t child = ForkTestProcess();
    ASSERT_NE(child, -1);
    if (child == 0) {
        body();
        fflush(stdout);
        fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child process died (signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                   << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child process reported failures (above)";
}

// For a body that starts threads. qemu-arm 7.2 cannot start a thread of
// Debian 12's armel glibc (the child crashes in pthread_create), so on 32-bit
// ARM such a test is skipped; the ThreadSanitizer lane runs it.
template <typename Body>
void InFreshProcessWithThreads(Body body) {
#if defined(__arm__)
    (void)body;
    GTEST_SKIP() << "qemu-arm cannot start threads here; the host and tsan lanes run this test";
#else
    InFreshProcess(body);
#endif
}

// dlopen that fails the test with the loader's reason.
inline void* LoadOrFail(const char* path, int flags = RTLD_NOW | RTLD_GLOBAL) {
    void* handle = dlopen(path, flags);
    EXPECT_NE(handle, nullptr) << path << ": " << dlerror();
    return handle;
}

template <typename T>
T* Symbol(void* library, const char* name) {
    void* address = dlsym(library, name);
    EXPECT_NE(address, nullptr) << name << " is not exported";
    return static_cast<T*>(address);
}

template <typename F>
F Function(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

// Collects what the process writes to stderr (the Android log on a PC) from
// construction until Text() is called.
class StderrCapture {
public:
    StderrCapture() {
        fflush(stderr);
        file_ = tmpfile();
        saved_ = dup(2);
        dup2(fileno(file_), 2);
    }
    std::string Text() {
        fflush(stderr);
        dup2(saved_, 2);
        std::string text;
        rewind(file_);
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
        return text;
    }
    ~StderrCapture() {
        dup2(saved_, 2);
        close(saved_);
        fclose(file_);
    }

private:
    FILE* file_;
    int saved_;
};

// Number of lines of `text` that contain `needle`.
inline int CountLines(const std::string& text, const std::string& needle) {
    int count = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text.substr(start, end - start).find(needle) != std::string::npos) ++count;
        start = end + 1;
    }
    return count;
}

}  // namespace testing_support
