// A module that forks in OnModLoad. TEST_FORK=copy: both processes go on
// running the game to its end. TEST_FORK=daemon: a grandchild, after setsid
// and a second fork, sleeps for ten minutes and writes its pid to TEST_PID,
// as /proc names it: in a PID namespace of the preview's, getpid() gives
// the namespace's own.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vardsnow/module.h"

extern "C" ModInfo* __GetModInfo() {
    static ModInfo record("test.fork", "Fork", "1.0", "test");
    return &record;
}
extern "C" const char* __INeedASpecificGame() { return "com.rockstargames.gtasa"; }
extern "C" void OnModLoad() {
    const char* how = getenv("TEST_FORK");
    if (how == nullptr) return;
    if (strcmp(how, "copy") == 0) {
        fork();
        return;
    }
    if (fork() != 0) return;
    setsid();
    if (fork() != 0) _exit(0);
    if (const char* path = getenv("TEST_PID")) {
        if (FILE* f = fopen(path, "w")) {
            char self[32] = {};
            fprintf(f, "%s\n", readlink("/proc/self", self, sizeof self - 1) > 0 ? self : "0");
            fclose(f);
        }
    }
    sleep(600);
    _exit(0);
}
