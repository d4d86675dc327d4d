#include "harness/platform/capture/standard_streams.hpp"

#include <unistd.h>

#include <cstring>

#include "harness/platform/output_file.hpp"
#include "harness/platform/raw_write.hpp"

namespace harness {

constinit Mutex g_standard_streams_lock;

namespace {

// The shared block holds bytes for one descriptor at a time; bytes for the
// other one write it out first, so both descriptors receive their bytes in
// the order the lines were handed over.
struct SharedBlock {
    // Set in a forked child: whole lines are written at once.
    bool write_at_once = false;
    int fd = STDOUT_FILENO;
    std::size_t used = 0;
    char bytes[kStandardStreamsBlock]{};
};

constinit SharedBlock g_block HARNESS_GUARDED_BY(g_standard_streams_lock);

}  // namespace

void write_block() noexcept {
    if (g_block.used == 0)
        return;
    write_raw(g_block.fd, g_block.bytes, g_block.used);
    g_block.used = 0;
}

void put_lines(int fd, std::string_view bytes, bool may_be_terminal) noexcept {
    if (g_block.used > 0 && g_block.fd != fd)
        write_block();
    if (bytes.size() > kStandardStreamsBlock - g_block.used) {
        write_block();
        if (bytes.size() >= kStandardStreamsBlock) {
            write_raw(fd, bytes.data(), bytes.size());
            return;
        }
    }
    // A terminal shows every line as it is completed; whether the
    // descriptor is one is asked again whenever a block would begin, since
    // it may have been redirected since.
    if (g_block.write_at_once || (g_block.used == 0 && may_be_terminal && ::isatty(fd) == 1)) {
        write_raw(fd, bytes.data(), bytes.size());
        return;
    }
    std::memcpy(g_block.bytes + g_block.used, bytes.data(), bytes.size());
    g_block.fd = fd;
    g_block.used += bytes.size();
}

void write_lines_after_block(int fd, std::string_view waited, std::string_view lines) noexcept {
    if (g_block.used > 0 && g_block.fd != fd)
        write_block();
    const std::string_view pieces[] = {std::string_view{g_block.bytes, g_block.used}, waited,
                                       lines};
    write_raw_pieces(fd, pieces);
    g_block.used = 0;
}

void write_lines(int fd, std::string_view bytes) noexcept {
    const MutexLock lock(g_standard_streams_lock);
    put_lines(fd, bytes, true);
}

IoResult<> write_standard_stream(int fd, std::string_view bytes) {
    if (fd != STDOUT_FILENO && fd != STDERR_FILENO)
        return write_all(fd, bytes);
    const MutexLock lock(g_standard_streams_lock);
    // Case output completed before this piece goes out before it.
    write_block();
    return write_all(fd, bytes);
}

void reset_standard_streams_in_forked_child() noexcept {
    g_standard_streams_lock.reset_in_forked_child();
    const MutexLock lock(g_standard_streams_lock);
    g_block.write_at_once = true;
    g_block.used = 0;
}

}  // namespace harness
