#pragma once

#include <cstddef>

namespace harness {

// Writes all `size` bytes with write(2), retrying after interruptions, until
// every byte is out or the descriptor refuses. Allocates nothing and takes no
// lock: safe in a signal handler and on the paths of a process that is
// ending.
void write_raw(int fd, const char* data, std::size_t size) noexcept;

}  // namespace harness
