#include "harness/platform/capture/staged_bytes.hpp"

#include <algorithm>
#include <atomic>
#include <new>

namespace harness {

bool StagedBytes::grow_and_append(const char* bytes, std::size_t size,
                                  std::size_t min_room) noexcept {
    const std::size_t room = std::max({room_ * 2, size_ + size, min_room, std::size_t{64}});
    char* grown = new (std::nothrow) char[room];
    if (grown == nullptr)
        return false;
    if (size_ > 0)
        std::memcpy(grown, data_, size_);
    std::memcpy(grown + size_, bytes, size);
    // A fatal signal's report may read the bytes on this very thread at any
    // moment: the old room stays until the new one holds everything.
    char* const old = data_;
    data_ = grown;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    size_ += size;
    room_ = room;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    delete[] old;
    return true;
}

}  // namespace harness
