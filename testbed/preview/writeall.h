// All of a byte string to a descriptor, across short writes, EINTR and
// EAGAIN (waiting on a descriptor made non-blocking): for
// the game process's report and for the preview's outputs.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

// False, with errno (EIO for a write that wrote nothing), when it stopped.
inline bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor someone set O_NONBLOCK on (a module, for one):
            // wait until it takes more.
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
            return false;
        }
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}
