#include "gameprocess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
constexpr double kGraceSeconds = 5.0;  // after the first interrupt, until SIGKILL
constexpr double kLastReadSeconds = 1.0;  // the pipe read to its end after the game process ended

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

// Whether process `pid` has a thread other than its leader: a leader whose
// main thread has ended shows state Z while the others run.
bool HasOtherThreads(long pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/task", pid);
    DIR* tasks = opendir(path);
    if (tasks == nullptr) return false;
    bool other = false;
    while (const dirent* e = readdir(tasks)) {
        if (e->d_name[0] != '.' && atol(e->d_name) != pid) other = true;
    }
    closedir(tasks);
    return other;
}

// The state and parent of process `pid` from /proc/PID/stat; false when it
// is gone.
bool StateOf(long pid, char& state, long& ppid) {
    char path[64], line[512];
    snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* f = fopen(path, "r");
    if (f == nullptr) return false;
    const bool read = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    // pid (comm) state ppid: the name may hold anything, so after its last ')'.
    const char* close = read ? strrchr(line, ')') : nullptr;
    return close != nullptr && sscanf(close + 1, " %c %ld", &state, &ppid) == 2;
}

// Whether process `pid` still runs code: not a zombie, or a zombie leader
// whose other threads run.
bool Running(long pid, char state) { return state != 'Z' || HasOtherThreads(pid); }

// The children of this process now, from /proc: those running, and those
// whose leader has ended while other threads run (a true zombie is left to
// waitpid).
std::set<pid_t> Children() {
    std::set<pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return children;
    const pid_t self = getpid();
    while (const dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        char state = 0;
        long ppid = 0;
        if (StateOf(pid, state, ppid) && ppid == self && Running(pid, state)) children.insert(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return children;
}

}  // namespace

// Every descendant left, by SIGKILL: a killed child's children become this
// process's own, so until two scans in a row find none (within a few
// seconds). Best effort: a process that forks and ends between scans can
// stay unseen.
int EndDescendants() {
    std::set<pid_t> ended;
    int emptyScans = 0;
    for (int round = 0; round < 500 && emptyScans < 2; ++round) {
        int status = 0;
        while (waitpid(-1, &status, WNOHANG) > 0) {
        }
        const std::set<pid_t> children = Children();
        emptyScans = children.empty() ? emptyScans + 1 : 0;
        for (pid_t pid : children) {
            kill(pid, SIGKILL);
            ended.insert(pid);
        }
        usleep(children.empty() ? 2000 : 10000);
    }
    int status = 0;
    while (waitpid(-1, &status, WNOHANG) > 0) {
    }
    return static_cast<int>(ended.size());
}

namespace {

// What the first process of the namespace tells the preview, in memory
// shared across the forks.
struct InitShared {
    volatile int gameStatus;  // the game process's end, as waitpid gave it
    volatile int gameEnded;   // 1 once gameStatus holds it
    volatile int othersEnded; // processes of the namespace still there when it ended
};

// The first process's view of the game process, for its handler.
volatile pid_t initGame = 0;

void ForwardInterrupt(int signal) {
    if (initGame > 0) kill(initGame, signal);
}

// The processes of this PID namespace other than the caller, counted from
// /proc by their namespace's link.
int OthersInNamespace() {
    struct stat own {};
    if (stat("/proc/self/ns/pid", &own) != 0) return 0;
    char self[32] = {};
    if (readlink("/proc/self", self, sizeof self - 1) <= 0) return 0;
    int count = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    while (const dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || strcmp(e->d_name, self) == 0) continue;
        const std::string link = std::string("/proc/") + e->d_name + "/ns/pid";
        struct stat st {};
        char state = 0;
        long ppid = 0;
        if (stat(link.c_str(), &st) == 0 && st.st_dev == own.st_dev && st.st_ino == own.st_ino &&
            StateOf(pid, state, ppid) && Running(pid, state)) {
            ++count;
        }
    }
    closedir(proc);
    return count;
}

// Writes `text` into /proc/PID/NAME; false when the kernel refuses it.
bool WriteProcFile(pid_t pid, const char* name, const std::string& text) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return done;
}

// The user namespace of `pid` maps this user to itself: root every id
// where it may (root stays root over every file), else this user and group
// alone.
bool MapIds(pid_t pid) {
    if (geteuid() == 0 && WriteProcFile(pid, "uid_map", "0 0 4294967295\n") &&
        WriteProcFile(pid, "gid_map", "0 0 4294967295\n")) {
        return true;
    }
    const std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
    WriteProcFile(pid, "setgroups", "deny");
    return WriteProcFile(pid, "uid_map", uid + " " + uid + " 1\n") &&
           WriteProcFile(pid, "gid_map", gid + " " + gid + " 1\n");
}

bool ReadByte(int fd, char& c) {
    for (;;) {
        const ssize_t n = read(fd, &c, 1);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

bool WriteBytes(int fd, const void* data, size_t size) {
    return write(fd, data, size) == static_cast<ssize_t>(size);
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

bool CatchUnlessIgnored(int signal, void (*handler)(int)) {
    struct sigaction old {};
    sigaction(signal, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return false;
    struct sigaction act {};
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0;
    sigaction(signal, &act, nullptr);
    return true;
}

void TakeOverSignals() {
    // Whatever a module starts stays below this process.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const sigset_t set = InterruptSet();
    sigprocmask(SIG_BLOCK, &set, nullptr);
    for (int s : kInterrupts) handled[s] = CatchUnlessIgnored(s, OnInterrupt);
    // A reader that went away must not end this process before it has
    // cleaned up: its writes fail instead.
    signal(SIGPIPE, SIG_IGN);
}

namespace {

using GameFn = std::function<int(int, pid_t, int)>;

// The game process's own life, in the process it runs in: the signals as a
// plain process has them, its death tied to its parent's, the run.
[[noreturn]] void BeGameProcess(const GameFn& game, int writeEnd, pid_t holder, int holderFd, pid_t parent) {
    for (int s : kInterrupts) {
        if (handled[s]) signal(s, SIG_DFL);
    }
    signal(SIGPIPE, SIG_DFL);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    // Never outlive the process above (its SIGKILL).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (parent > 0 && getppid() != parent) _exit(3);
    const sigset_t set = InterruptSet();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    const int status = game(writeEnd, holder, holderFd);
    fflush(stdout);
    fflush(stderr);
    _exit(status);
}

// The first process of the namespace: pid 1 there. It waits for the word
// that the preview has taken it over (its parent, which made the
// namespaces, has ended), ties its death to the preview's, starts the game
// process and passes interrupts on to it; when the game process has ended,
// it says how in `shared` and ends, and the kernel ends every process left
// in the namespace.
[[noreturn]] void BeFirstProcess(const GameFn& game, const int fds[2], int down, InitShared* shared) {
    char go = 0;
    if (!ReadByte(down, go) || go != 'g') _exit(1);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The preview may have ended before the signal was armed: its end of
    // this pipe is closed then.
    pollfd p{down, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) _exit(1);
    close(down);
    close(fds[0]);
    // This process holds a write end of the report's pipe for the game
    // process to open again through /proc, should a module close its own:
    // the preview's descriptors are out of the namespace's reach.
    char self[32] = {};
    const pid_t holder = readlink("/proc/self", self, sizeof self - 1) > 0 ? static_cast<pid_t>(atol(self)) : 0;
    const pid_t gamePid = fork();
    if (gamePid < 0) _exit(1);
    if (gamePid == 0) BeGameProcess(game, fds[1], holder, fds[1], 0);
    initGame = gamePid;
    for (int s : kInterrupts) {
        if (!handled[s]) continue;
        struct sigaction act {};
        act.sa_handler = ForwardInterrupt;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_RESTART;
        sigaction(s, &act, nullptr);
    }
    const sigset_t set = InterruptSet();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, 0);
        if (pid == gamePid) {
            shared->gameStatus = status;
            shared->gameEnded = 1;
            break;
        }
        if (pid < 0 && errno != EINTR) break;
    }
    // Every other process of the namespace stopped first: a stop pending
    // makes a fork in progress fail, so none starts while they are counted.
    kill(-1, SIGSTOP);
    shared->othersEnded = OthersInNamespace();
    kill(-1, SIGKILL);
    _exit(0);
}

// Starts the first process of a new PID namespace (for a plain user in a
// new user namespace, which lets one make it) with the game process below
// it. Its pid in `first`, and in `guard` a pipe end to close once it has
// ended; false, with why in `why` and nothing left running, when the
// kernel does not allow it.
bool StartInNamespace(const GameFn& game, const int fds[2], InitShared* shared, pid_t& first, int& guard,
                      std::string& why) {
    const char* off = getenv("VARDSNOW_PREVIEW_NO_NAMESPACE");
    if (off != nullptr && strcmp(off, "1") == 0) {
        why = "VARDSNOW_PREVIEW_NO_NAMESPACE=1 asks for none";
        return false;
    }
    int up[2], down[2];
    if (pipe2(up, O_CLOEXEC) != 0) {
        why = std::string("pipe: ") + strerror(errno);
        return false;
    }
    if (pipe2(down, O_CLOEXEC) != 0) {
        why = std::string("pipe: ") + strerror(errno);
        close(up[0]);
        close(up[1]);
        return false;
    }
    const pid_t preview = getpid();
    const bool asRoot = geteuid() == 0;
    const pid_t maker = fork();
    if (maker == 0) {
        // Makes the namespaces, starts their first process and ends: that
        // process becomes the preview's own (it is a subreaper).
        close(up[0]);
        close(down[1]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != preview) _exit(1);
        // Root may make a PID namespace alone (where it has CAP_SYS_ADMIN);
        // otherwise a user namespace comes first, which unshare makes only
        // in a process of one thread (ThreadSanitizer's runtime keeps a
        // second one).
        int made[2] = {0, 0};  // errno, and whether a user namespace was made
        if (!asRoot || unshare(CLONE_NEWPID) != 0) {
            made[1] = 1;
            made[0] = unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0 ? 0 : errno;
        }
        const int err = made[0];
        WriteBytes(up[1], made, sizeof made);
        char go = 0;
        if (err != 0 || !ReadByte(down[0], go) || go != 'm') _exit(1);
        const pid_t started = fork();
        if (started == 0) {
            close(up[1]);
            BeFirstProcess(game, fds, down[0], shared);
        }
        WriteBytes(up[1], &started, sizeof started);
        _exit(0);
    }
    close(up[1]);
    close(down[0]);
    if (maker < 0) {
        why = std::string("fork: ") + strerror(errno);
        close(up[0]);
        close(down[1]);
        return false;
    }
    int made[2] = {ECHILD, 0};
    bool ok = read(up[0], made, sizeof made) == static_cast<ssize_t>(sizeof made) && made[0] == 0;
    if (!ok) {
        why = std::string("the kernel refused a PID namespace: ") + strerror(made[0] != 0 ? made[0] : ECHILD);
    } else if (made[1] != 0 && !MapIds(maker)) {
        ok = false;
        why = std::string("the user namespace's id map: ") + strerror(errno);
    }
    const char go = ok ? 'm' : 'x';
    WriteBytes(down[1], &go, 1);
    pid_t started = -1;
    if (ok && (read(up[0], &started, sizeof started) != static_cast<ssize_t>(sizeof started) || started <= 0)) {
        ok = false;
        why = "the namespace's first process could not be started";
    }
    close(up[0]);
    int status = 0;
    while (waitpid(maker, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ok) {
        close(down[1]);
        return false;
    }
    const char taken = 'g';
    WriteBytes(down[1], &taken, 1);
    first = started;
    guard = down[1];
    return true;
}

// The report's pipe, and the memory the namespace's first process says the
// game process's end in, zeroed; false, with `error` and nothing left
// open, when either cannot be had.
bool OpenReport(int fds[2], InitShared*& shared, std::string& error) {
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot open the game process's report: ") + strerror(errno);
        return false;
    }
    void* mapped = mmap(nullptr, sizeof(InitShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        error = std::string("cannot share the game process's end: ") + strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    shared = static_cast<InitShared*>(mapped);
    shared->gameStatus = 0;
    shared->gameEnded = 0;
    shared->othersEnded = 0;
    return true;
}

// Starts the game process: below the first process of a PID namespace of
// its own where the kernel allows it, else as this process's own child
// (said once). Its pid in `child` (the first process's, in a namespace,
// with its guard in `guard`); false, with `error`, when it could not be
// started.
bool StartGameProcess(const GameFn& game, const int fds[2], InitShared* shared, GameEnd& end, pid_t& child,
                      int& guard, std::string& error) {
    fflush(stdout);
    fflush(stderr);
    end.inNamespace = StartInNamespace(game, fds, shared, child, guard, end.noNamespace);
    if (end.inNamespace) return true;
    fprintf(stderr, "vardsnow-preview: note: the game process runs without a PID namespace of its own (%s); what "
            "a module leaves running is ended by scans of /proc, best effort: a process that forks and ends "
            "over and over can escape them\n", end.noNamespace.c_str());
    const pid_t parent = getpid();
    child = fork();  // the interrupts are blocked: none can arrive in between
    if (child < 0) {
        error = std::string("cannot start the game process: ") + strerror(errno);
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        BeGameProcess(game, fds[1], parent, fds[0], parent);
    }
    return true;
}

// Where the interrupts that came while waiting stand.
struct PassingOn {
    int seen = 0;           // interrupts taken so far
    bool passedOn = false;  // the first was passed on to the game process
    double firstAt = 0.0;   // when
};

// Passes the first interrupt on to the game process, which is still
// running; a second, or the end of the grace after the first, ends it by
// SIGKILL.
void PassOnInterrupts(pid_t child, PassingOn& passing, GameEnd& end) {
    if (interruptCount > passing.seen) {
        passing.seen = interruptCount;
        if (!passing.passedOn) {
            end.interrupt = firstInterrupt;
            passing.firstAt = Now();
            passing.passedOn = true;
            kill(child, firstInterrupt);
        } else if (!end.killed) {
            end.killed = true;
            kill(child, SIGKILL);
        }
    }
    if (passing.passedOn && !end.killed && Now() - passing.firstAt >= kGraceSeconds) {
        end.killed = true;
        kill(child, SIGKILL);
    }
}

// Reads the report while the game process runs, the interrupts taken only
// in the wait, and reaps it; its status as waitpid gave it. `open` is
// false once the pipe has come to its end.
int WaitForGameProcess(pid_t child, int readEnd, bool& open, GameEnd& end) {
    fcntl(readEnd, F_SETFL, O_NONBLOCK);
    sigset_t waiting;
    sigprocmask(SIG_SETMASK, nullptr, &waiting);
    for (int s : kInterrupts) sigdelset(&waiting, s);

    bool alive = true;
    PassingOn passing;
    int childStatus = 0;
    while (alive) {
        pollfd p{readEnd, POLLIN, 0};
        const timespec tick{0, 100 * 1000 * 1000};
        const int ready = ppoll(&p, open ? 1 : 0, &tick, &waiting);
        if (ready > 0 && open) open = ReadSome(readEnd, end.report);
        // Reaped with the interrupts blocked: the pid is never signalled
        // once it may belong to another process.
        if (waitpid(child, &childStatus, WNOHANG) == child) alive = false;
        if (alive) PassOnInterrupts(child, passing, end);
    }
    if (end.interrupt == 0) end.interrupt = firstInterrupt;
    return childStatus;
}

// How the game process ended, and what it left running, ended.
void TakeGameEnd(const InitShared& shared, int childStatus, int guard, GameEnd& end) {
    if (end.inNamespace) {
        // The first process has ended, and every process of the namespace
        // with it; its word says how the game process ended.
        end.status = shared.gameEnded != 0 ? shared.gameStatus : childStatus;
        end.descendantsEnded = shared.othersEnded;
        close(guard);
    } else {
        end.status = childStatus;
        end.descendantsEnded = EndDescendants();
    }
}

// What is left in the pipe, to its end. A writer that survived (only
// without a namespace) gets a second at most, however much it writes: the
// report is what was read by then. The game process has ended, so what it
// sent is at most one pipe's buffer, read at once.
void ReadRestOfReport(int readEnd, bool open, std::string& report) {
    const double until = Now() + kLastReadSeconds;
    while (open) {
        const double left = until - Now();
        if (left <= 0.0) break;
        pollfd p{readEnd, POLLIN, 0};
        const int ready = poll(&p, 1, std::max(1, static_cast<int>(left * 1000.0)));
        if (ready > 0) {
            open = ReadSome(readEnd, report);
        } else if (ready < 0 && errno != EINTR) {
            break;
        }
    }
}

}  // namespace

bool RunGameProcess(const GameFn& game, GameEnd& end, std::string& error) {
    int fds[2];
    InitShared* shared = nullptr;
    if (!OpenReport(fds, shared, error)) return false;
    pid_t child = -1;
    int guard = -1;
    if (!StartGameProcess(game, fds, shared, end, child, guard, error)) {
        close(fds[0]);
        close(fds[1]);
        munmap(shared, sizeof(InitShared));
        return false;
    }
    // This process keeps a write end of its own until the game process has
    // ended, so a module that closes the game process's end makes no end of
    // the pipe: its report, sent again through /proc, is still read.
    const int ownWriteEnd = fds[1];
    const int readEnd = fds[0];
    bool open = true;
    const int childStatus = WaitForGameProcess(child, readEnd, open, end);
    TakeGameEnd(*shared, childStatus, guard, end);
    munmap(shared, sizeof(InitShared));
    close(ownWriteEnd);
    ReadRestOfReport(readEnd, open, end.report);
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
