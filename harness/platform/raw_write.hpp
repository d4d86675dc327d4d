#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace harness {

// Writes all `size` bytes with write(2), retrying after interruptions, until
// every byte is out or the descriptor refuses. Allocates nothing and takes no
// lock: safe in a signal handler and on the paths of a process that is
// ending.
void write_raw(int fd, const char* data, std::size_t size) noexcept;

// The same for up to kMaxRawPieces pieces one after the other, in one
// writev(2) where the descriptor takes them all at once. Not for signal
// handlers: writev is not among the calls POSIX makes async-signal-safe,
// which is why write_raw keeps to write(2).
inline constexpr std::size_t kMaxRawPieces = 4;
void write_raw_pieces(int fd, std::span<const std::string_view> pieces) noexcept;

}  // namespace harness
