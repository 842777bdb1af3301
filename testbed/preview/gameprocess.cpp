#include "gameprocess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
constexpr double kGraceSeconds = 5.0;  // after the first interrupt, until SIGKILL

// Written by the handler, which runs only inside ppoll.
volatile sig_atomic_t firstInterrupt = 0;
volatile sig_atomic_t interruptCount = 0;
bool handled[NSIG] = {};  // the interrupts this process handles (not ignored at start)

void OnInterrupt(int signal) {
    if (firstInterrupt == 0) firstInterrupt = signal;
    interruptCount = interruptCount + 1;
}

sigset_t InterruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kInterrupts) sigaddset(&set, s);
    return set;
}

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The children of this process now, from /proc; zombies are left to waitpid.
std::set<pid_t> Children() {
    std::set<pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return children;
    const pid_t self = getpid();
    while (const dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        char path[64], line[512];
        snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        FILE* f = fopen(path, "r");
        if (f == nullptr) continue;
        const bool read = fgets(line, sizeof line, f) != nullptr;
        fclose(f);
        // pid (comm) state ppid: the name may hold anything, so after its last ')'.
        const char* close = read ? strrchr(line, ')') : nullptr;
        char state = 0;
        long ppid = 0;
        if (close != nullptr && sscanf(close + 1, " %c %ld", &state, &ppid) == 2 && ppid == self && state != 'Z') {
            children.insert(static_cast<pid_t>(pid));
        }
    }
    closedir(proc);
    return children;
}

// Every descendant left, by SIGKILL: a killed child's children become this
// process's own, so until none is left (within a few seconds).
int EndDescendants() {
    std::set<pid_t> ended;
    for (int round = 0; round < 500; ++round) {
        int status = 0;
        while (waitpid(-1, &status, WNOHANG) > 0) {
        }
        const std::set<pid_t> children = Children();
        if (children.empty()) break;
        for (pid_t pid : children) {
            kill(pid, SIGKILL);
            ended.insert(pid);
        }
        usleep(10000);
    }
    return static_cast<int>(ended.size());
}

// Reads what is there now; false at the end of the pipe.
bool ReadSome(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
}

}  // namespace

void TakeOverSignals() {
    // Whatever a module starts stays below this process.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const sigset_t set = InterruptSet();
    sigprocmask(SIG_BLOCK, &set, nullptr);
    for (int s : kInterrupts) {
        struct sigaction old {};
        sigaction(s, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;  // nohup: stays ignored
        struct sigaction act {};
        act.sa_handler = OnInterrupt;
        sigemptyset(&act.sa_mask);
        act.sa_flags = 0;  // no SA_RESTART: ppoll returns at once
        sigaction(s, &act, nullptr);
        handled[s] = true;
    }
    // A reader that went away must not end this process before it has
    // cleaned up: its writes fail instead.
    signal(SIGPIPE, SIG_IGN);
}

bool RunGameProcess(const std::function<int(int, int)>& game, GameEnd& end, std::string& error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot open the game process's report: ") + strerror(errno);
        return false;
    }
    fflush(stdout);
    fflush(stderr);
    const pid_t parent = getpid();
    const pid_t child = fork();  // the interrupts are blocked: none can arrive in between
    if (child < 0) {
        error = std::string("cannot start the game process: ") + strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        for (int s : kInterrupts) {
            if (handled[s]) signal(s, SIG_DFL);
        }
        signal(SIGPIPE, SIG_DFL);
        prctl(PR_SET_CHILD_SUBREAPER, 0);
        // Never outlive the process that owns the outputs (its SIGKILL).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(3);
        const sigset_t set = InterruptSet();
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        close(fds[0]);
        const int status = game(fds[1], fds[0]);
        fflush(stdout);
        fflush(stderr);
        _exit(status);
    }
    // This process keeps a write end of its own until the game process has
    // ended, so a module that closes the game process's end makes no end of
    // the pipe: its report, sent again through /proc, is still read.
    const int ownWriteEnd = fds[1];
    const int readEnd = fds[0];
    fcntl(readEnd, F_SETFL, O_NONBLOCK);
    sigset_t waiting;
    sigprocmask(SIG_SETMASK, nullptr, &waiting);
    for (int s : kInterrupts) sigdelset(&waiting, s);

    bool open = true, alive = true, passedOn = false;
    double firstAt = 0.0;
    int seen = 0;
    while (alive) {
        pollfd p{readEnd, POLLIN, 0};
        const timespec tick{0, 100 * 1000 * 1000};
        const int ready = ppoll(&p, open ? 1 : 0, &tick, &waiting);
        if (ready > 0 && open) open = ReadSome(readEnd, end.report);
        // Reaped with the interrupts blocked: the pid is never signalled
        // once it may belong to another process.
        if (waitpid(child, &end.status, WNOHANG) == child) alive = false;
        if (interruptCount > seen && alive) {
            seen = interruptCount;
            if (!passedOn) {
                end.interrupt = firstInterrupt;
                firstAt = Now();
                passedOn = true;
                kill(child, firstInterrupt);
            } else if (!end.killed) {
                end.killed = true;
                kill(child, SIGKILL);
            }
        }
        if (passedOn && alive && !end.killed && Now() - firstAt >= kGraceSeconds) {
            end.killed = true;
            kill(child, SIGKILL);
        }
    }
    if (end.interrupt == 0) end.interrupt = firstInterrupt;
    end.descendantsEnded = EndDescendants();
    close(ownWriteEnd);
    // Every writer is gone now: what is left in the pipe, to its end (a
    // writer that somehow survived gets a few seconds, then its report is
    // taken as lost).
    for (int waited = 0; open && waited < 50;) {
        pollfd p{readEnd, POLLIN, 0};
        const int ready = poll(&p, 1, 100);
        if (ready > 0) {
            open = ReadSome(readEnd, end.report);
        } else if (ready == 0) {
            ++waited;
        } else if (errno != EINTR) {
            break;
        }
    }
    if (open) end.report.clear();
    close(readEnd);
    return true;
}

int PendingInterrupt() {
    if (firstInterrupt != 0) return firstInterrupt;
    sigset_t pending;
    sigpending(&pending);
    for (int s : kInterrupts) {
        if (handled[s] && sigismember(&pending, s)) return s;
    }
    return 0;
}

[[noreturn]] void EndBySignal(int signal) {
    ::signal(signal, SIG_DFL);
    const sigset_t set = InterruptSet();
    fflush(stdout);
    fflush(stderr);
    raise(signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    _exit(128 + signal);
}
