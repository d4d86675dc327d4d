#include "harness/platform/capture/staged_bytes.hpp"

#include <algorithm>
#include <atomic>
#include <new>

namespace harness {

namespace {

// Rooms of StagedBytes::kKeptRoom bytes that finished cases gave back. Its
// lock is only ever tried, never waited for: whoever finds it taken (another
// thread at that moment, or a forked child whose parent held it at the fork)
// uses the heap instead.
constexpr std::size_t kKeptRooms = 16;
std::atomic_flag g_rooms_taken = ATOMIC_FLAG_INIT;
char* g_rooms[kKeptRooms];
std::size_t g_room_count = 0;

}  // namespace

char* StagedBytes::take_room(std::size_t room) noexcept {
    if (room == kKeptRoom && !g_rooms_taken.test_and_set(std::memory_order_acquire)) {
        char* kept = g_room_count > 0 ? g_rooms[--g_room_count] : nullptr;
        g_rooms_taken.clear(std::memory_order_release);
        if (kept != nullptr)
            return kept;
    }
    return new (std::nothrow) char[room];
}

void StagedBytes::give_back(char* data, std::size_t room) noexcept {
    if (data == nullptr)
        return;
    if (room == kKeptRoom && !g_rooms_taken.test_and_set(std::memory_order_acquire)) {
        const bool kept = g_room_count < kKeptRooms;
        if (kept)
            g_rooms[g_room_count++] = data;
        g_rooms_taken.clear(std::memory_order_release);
        if (kept)
            return;
    }
    delete[] data;
}

bool StagedBytes::grow_and_append(const char* bytes, std::size_t size,
                                  std::size_t min_room) noexcept {
    const std::size_t room = std::max({room_ * 2, size_ + size, min_room, std::size_t{64}});
    char* grown = take_room(room);
    if (grown == nullptr)
        return false;
    if (size_ > 0)
        std::memcpy(grown, data_, size_);
    std::memcpy(grown + size_, bytes, size);
    // A fatal signal's report may read the bytes on this very thread at any
    // moment: the old room stays until the new one holds everything.
    char* const old = data_;
    const std::size_t old_room = room_;
    data_ = grown;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    size_ += size;
    room_ = room;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    give_back(old, old_room);
    return true;
}

}  // namespace harness
