// A module that acts against the preview from inside the game process, in
// OnModLoad, as TEST_HOSTILE says:
//   swap        replaces the run's temporary state folder in TMPDIR by a
//               link to TEST_TARGET (the folder itself moved aside to
//               NAME.moved)
//   zombie      a child whose main thread ends while another thread sleeps
//               ten minutes; the child writes its pid to TEST_PID
//   setsid      a grandchild in a session of its own sleeps ten minutes
//   hopper      a process that forks and ends its parent, over and over,
//               for 40 s; each one writes its pid to TEST_PID
//   holder      a child that keeps every descriptor (the report's pipe too)
//               and sleeps ten minutes, its pid in TEST_PID
//   nonblock    sets O_NONBLOCK on every descriptor from 0 to 1023
//   dlopen      loads the library at TEST_LIB (a path of any bytes)
//   forge       writes a report of its own into the report's pipe (whole,
//               in the preview's format, saying the run is complete, its
//               PNG a few bytes of text) and ends the game process, status 0
//   sender      hands the report's pipe to the process listening on the
//               Unix socket TEST_SOCKET, outside the run
// Each process it starts in a namespace of its own could not say its pid
// there: it writes the pid the file system's /proc gives it.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "fd_passing.h"
#include "vardsnow/module.h"

extern "C" ModInfo* __GetModInfo() {
    static ModInfo record("test.hostile", "Hostile", "1.0", "test");
    return &record;
}
extern "C" const char* __INeedASpecificGame() { return "com.rockstargames.gtasa"; }

namespace {

// This process's pid as /proc names it (outside any PID namespace).
long OuterPid() {
    char link[32] = {};
    if (readlink("/proc/self", link, sizeof link - 1) <= 0) return getpid();
    return atol(link);
}

void SayPid() {
    const char* path = getenv("TEST_PID");
    if (path == nullptr) return;
    const std::string line = std::to_string(OuterPid()) + "\n";
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
        if (write(fd, line.data(), line.size()) < 0) {
        }
        close(fd);
    }
}

void* SleepLong(void*) {
    sleep(600);
    return nullptr;
}

void SwapStateFolder() {
    const char* tmp = getenv("TMPDIR");
    const char* target = getenv("TEST_TARGET");
    if (tmp == nullptr || target == nullptr) return;
    DIR* dir = opendir(tmp);
    if (dir == nullptr) return;
    while (const dirent* e = readdir(dir)) {
        if (strncmp(e->d_name, "vardsnow-preview.scratch-", 25) != 0) continue;
        const std::string path = std::string(tmp) + "/" + e->d_name;
        if (path.size() > 6 && path.compare(path.size() - 6, 6, ".moved") == 0) continue;
        if (rename(path.c_str(), (path + ".moved").c_str()) == 0 && symlink(target, path.c_str()) != 0) {
            perror("hostile: symlink");
        }
    }
    closedir(dir);
}

void Put(std::string& out, uint64_t v) {
    for (int k = 0; k < 8; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFFu);
}

void Record(std::string& out, uint64_t tag, const std::string& payload) {
    Put(out, tag);
    Put(out, payload.size());
    out += payload;
}

// The report's pipe: the one write-only FIFO above the standard three; -1
// when there is none.
int ReportPipe() {
    for (int fd = 3; fd < 1024; ++fd) {
        struct stat st {};
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) == O_WRONLY && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) return fd;
    }
    return -1;
}

void SendReportPipe() {
    const char* path = getenv("TEST_SOCKET");
    const int pipeEnd = ReportPipe();
    if (path == nullptr || pipeEnd < 0) return;
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    strncpy(to.sun_path, path, sizeof to.sun_path - 1);
    if (s < 0 || connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        perror("hostile: connect");
    } else if (!testing_support::SendDescriptor(s, pipeEnd)) {
        perror("hostile: sendmsg");
    }
    if (s >= 0) close(s);
}

void Forge() {
    std::string report;
    Record(report, 0x56534E31u, "");
    std::string picture;
    Put(picture, 0);  // the PNG
    Record(report, 2, picture + "not a picture at all");
    std::string end;
    Put(end, 0);
    Put(end, 0);
    Put(end, 0);
    Record(report, 0x56534E32u, end);
    const int fd = ReportPipe();
    if (fd >= 0 && write(fd, report.data(), report.size()) == static_cast<ssize_t>(report.size())) _exit(0);
}

}  // namespace

extern "C" void OnModLoad() {
    const char* how = getenv("TEST_HOSTILE");
    if (how == nullptr) return;
    const std::string mode = how;
    if (mode == "swap") {
        SwapStateFolder();
    } else if (mode == "zombie") {
        if (fork() != 0) return;
        SayPid();
        pthread_t thread;
        pthread_create(&thread, nullptr, SleepLong, nullptr);
        pthread_exit(nullptr);  // the main thread ends: the leader is a zombie, its thread runs
    } else if (mode == "setsid") {
        if (fork() != 0) return;
        setsid();
        if (fork() != 0) _exit(0);
        SayPid();
        sleep(600);
        _exit(0);
    } else if (mode == "hopper") {
        if (fork() != 0) return;
        const time_t until = time(nullptr) + 40;
        while (time(nullptr) < until) {
            SayPid();
            const pid_t next = fork();
            if (next != 0) _exit(0);  // the parent ends, the child goes on
            usleep(1000);
        }
        _exit(0);
    } else if (mode == "holder") {
        if (fork() != 0) return;
        SayPid();
        sleep(600);
        _exit(0);
    } else if (mode == "dlopen") {
        const char* lib = getenv("TEST_LIB");
        if (lib != nullptr && dlopen(lib, RTLD_NOW) == nullptr) fprintf(stderr, "hostile: %s\n", dlerror());
    } else if (mode == "forge") {
        Forge();
    } else if (mode == "sender") {
        SendReportPipe();
    } else if (mode == "nonblock") {
        for (int fd = 0; fd < 1024; ++fd) {
            const int flags = fcntl(fd, F_GETFL);
            if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        }
    }
}
