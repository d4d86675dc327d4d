#include "harness/platform/standard_descriptors.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace harness {

namespace {

bool is_closed(int fd) {
    return ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
}

}  // namespace

void ensure_standard_descriptors() noexcept {
    // One query for the three: poll marks a descriptor that is not open with
    // POLLNVAL (and may report others as hung up or in error, which says
    // nothing about them being open). Where poll fails, each is asked alone.
    pollfd descriptors[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    int ready = 0;
    do {
        ready = ::poll(descriptors, 3, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0)
        return;
    for (int fd = 0; fd <= 2; ++fd) {
        const bool closed = ready > 0 ? (descriptors[fd].revents & POLLNVAL) != 0 : is_closed(fd);
        if (!closed)
            continue;
        // open() returns the lowest free descriptor, which is `fd`: every
        // lower one is open by now.
        const int opened = ::open("/dev/null", O_RDONLY);
        if (opened >= 0 && opened != fd)
            ::close(opened);
    }
}

}  // namespace harness
