// A module that closes every descriptor from 3 to 1023 in OnModLoad and then
// opens its own log at TEST_LOG, which takes the lowest number free, and
// writes a line into it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "vardsnow/module.h"

extern "C" ModInfo* __GetModInfo() {
    static ModInfo record("test.closefds", "CloseFds", "1.0", "test");
    return &record;
}
extern "C" const char* __INeedASpecificGame() { return "com.rockstargames.gtasa"; }
extern "C" void OnModLoad() {
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    const char* log = getenv("TEST_LOG");
    if (log == nullptr) return;
    const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0 && write(fd, "closefds: my log\n", 17) != 17) close(fd);
}
