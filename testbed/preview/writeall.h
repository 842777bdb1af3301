// All of a byte string to a descriptor, across short writes and EINTR: for
// the game process's report and for the preview's outputs.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>

// False, with errno (EIO for a write that wrote nothing), when it stopped.
inline bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}
