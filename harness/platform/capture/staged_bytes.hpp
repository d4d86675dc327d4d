#pragma once

// The bytes one thread staged and has not delivered yet (ThreadOutput). Owned
// by its ThreadOutput; guarded by that state's staging lock. A plain growing
// array rather than a std::string: appending within its room is a few
// inline instructions on the hot path of every print, and running out of
// memory is an answer (false), never an exception, since the routing has
// nobody to throw to.

#include <string.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace harness {

class StagedBytes {
  public:
    StagedBytes() = default;
    StagedBytes(const StagedBytes&) = delete;
    StagedBytes& operator=(const StagedBytes&) = delete;
    ~StagedBytes() { give_back(data_, room_); }

    // The room of a thread that holds its lines back. Rooms of this size
    // are kept for the next case when freed: the heap would often hand so
    // large a block back to the system, and the next case would fault its
    // pages in anew.
    static constexpr std::size_t kKeptRoom = 20 * 1024;

    const char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    char back() const noexcept { return data_[size_ - 1]; }

    // Appends `size` bytes; false, appending nothing, when there is no
    // memory for more room. Room grows to at least `min_room` at once.
    bool append(const char* bytes, std::size_t size, std::size_t min_room = 0) noexcept {
        return append_within_room(bytes, size) || grow_and_append(bytes, size, min_room);
    }

    // Appends `size` bytes when they fit in the room there is; false,
    // appending nothing, when they do not.
    bool append_within_room(const char* bytes, std::size_t size) noexcept {
        if (size > room_ - size_)
            return false;
        if (size == 1)
            data_[size_] = *bytes;
        else if (size > 1)
            std::memcpy(data_ + size_, bytes, size);
        size_ += size;
        return true;
    }

    // How many bytes there are up to and with the last line end (0: none).
    // Only bytes not searched by an earlier call are searched, so that a
    // long part line written in many small pieces is not searched again and
    // again.
    std::size_t through_last_line_end() noexcept {
        const std::size_t from = std::min(searched_, size_);
        searched_ = size_;
        if (from == size_)
            return 0;
        const void* last = ::memrchr(data_ + from, '\n', size_ - from);
        return last == nullptr
                   ? 0
                   : static_cast<std::size_t>(static_cast<const char*>(last) - data_) + 1;
    }

    // Drops the first `count` bytes (at most size()).
    void erase_front(std::size_t count) noexcept {
        size_ -= count;
        searched_ = searched_ > count ? searched_ - count : 0;
        if (size_ > 0)
            std::memmove(data_, data_ + count, size_);
    }

    // Forgets every byte and keeps the room. Frees nothing, so that the
    // paths of an ending process (signal handlers among them) may call it.
    void clear() noexcept {
        size_ = 0;
        searched_ = 0;
    }

  private:
    bool grow_and_append(const char* bytes, std::size_t size, std::size_t min_room) noexcept;
    static char* take_room(std::size_t room) noexcept;
    static void give_back(char* data, std::size_t room) noexcept;

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t room_ = 0;
    // How many bytes at the start are known to hold no line end.
    std::size_t searched_ = 0;
};

}  // namespace harness
