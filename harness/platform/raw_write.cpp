/*
 * Pushes bytes straight to a descriptor, stepping past whatever each call accepted until nothing
 * is left. Neither function reports failure: on an error other than an interruption, or a
 * zero-byte write, the rest is dropped.
 */
#include "harness/platform/raw_write.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace harness {

void write_raw(int fd, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void write_raw_pieces(int fd, std::span<const std::string_view> pieces) noexcept {
    iovec vector[kMaxRawPieces];
    int count = 0;
    // Pieces beyond kMaxRawPieces are left out, so count stays within the array.
    for (const std::string_view piece : pieces.first(std::min(pieces.size(), kMaxRawPieces))) {
        if (!piece.empty())
            vector[count++] = iovec{const_cast<char*>(piece.data()), piece.size()};
    }
    iovec* next = vector;
    while (count > 0) {
        const ssize_t written = ::writev(fd, next, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        // Steps over what went out, which may end inside a piece.
        auto left = static_cast<std::size_t>(written);
        // With pieces of 3 and 5 bytes and 4 written, the first is passed, left becomes 1, and the
        // second resumes at its byte 1 with 4 to go.
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
}

}  // namespace harness
