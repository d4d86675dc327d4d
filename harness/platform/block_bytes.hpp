#pragma once

// Bytes that grow without being copied: up to a small size they live in a
// string; beyond it, in blocks mapped from the system one after the other.
// A string that doubles its room copies what it holds and, while it does,
// holds it twice, so that a case that printed 1 GiB would briefly need
// 2 GiB; these blocks are never moved. take() hands everything over as one
// string, giving each block back as soon as it was copied, so the peak stays
// close to the size of the bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "harness/platform/io_error.hpp"

namespace harness {

class BlockBytes {
  public:
    BlockBytes() = default;
    BlockBytes(const BlockBytes&) = delete;
    BlockBytes& operator=(const BlockBytes&) = delete;
    ~BlockBytes();

    // Throws std::bad_alloc when the system has no memory left.
    void append(std::string_view bytes);
    std::size_t size() const { return size_; }

    // A copy of every byte.
    std::string copy() const;
    // Every byte as one string; when blocks held them, with room for `spare`
    // more bytes, so that a short addition does not copy them again. Leaves
    // this empty.
    std::string take(std::size_t spare);

    IoResult<> write_to(int fd) const;
    // Uses only async-signal-safe calls.
    void write_raw_to(int fd) const noexcept;

  private:
    struct Block {
        char* data;
        std::size_t used;
    };
    void release_blocks() noexcept;

    std::string head_;
    std::vector<Block> blocks_;
    std::size_t size_ = 0;
};

}  // namespace harness
