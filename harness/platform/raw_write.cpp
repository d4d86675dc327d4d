/*
 * Repeats write(2) because one call may take only part of the bytes.
 */
#include "harness/platform/raw_write.hpp"

#include <unistd.h>

#include <cerrno>

namespace harness {

void write_raw(int fd, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        // Stopping on zero too keeps the loop from spinning without progress.
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

}  // namespace harness
