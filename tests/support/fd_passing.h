// One descriptor over a connected Unix socket, with one byte of data
// beside it (SCM_RIGHTS), for tests that hand a descriptor from inside a
// run to a process outside it.
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstring>

namespace testing_support {

// The message both ends frame: one byte, and room for one descriptor.
struct OneDescriptorMessage {
    char byte = 'd';
    iovec part{&byte, 1};
    alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))] = {};
    msghdr m{};
    OneDescriptorMessage() {
        m.msg_iov = &part;
        m.msg_iovlen = 1;
        m.msg_control = room;
        m.msg_controllen = sizeof room;
    }
    OneDescriptorMessage(const OneDescriptorMessage&) = delete;
    OneDescriptorMessage& operator=(const OneDescriptorMessage&) = delete;
};

// True when `fd` went.
inline bool SendDescriptor(int socket, int fd) {
    OneDescriptorMessage message;
    cmsghdr* c = CMSG_FIRSTHDR(&message.m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(c), &fd, sizeof(int));
    return sendmsg(socket, &message.m, 0) == 1;
}

// The descriptor that came, or -1.
inline int ReceiveDescriptor(int socket) {
    OneDescriptorMessage message;
    if (recvmsg(socket, &message.m, 0) != 1) return -1;
    const cmsghdr* c = CMSG_FIRSTHDR(&message.m);
    if (c == nullptr || c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) return -1;
    int fd = -1;
    memcpy(&fd, CMSG_DATA(c), sizeof(int));
    return fd;
}

}  // namespace testing_support
