#include "harness/platform/block_bytes.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "harness/platform/output_file.hpp"
#include "harness/platform/raw_write.hpp"

namespace harness {

namespace {

// What the string at the head holds before blocks are used: most cases
// print far less, and need no mapping of their own.
constexpr std::size_t kHeadLimit = std::size_t{64} << 10;
// The size of each mapped block; pages are only used as they are written.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;

}  // namespace

BlockBytes::~BlockBytes() {
    release_blocks();
}

void BlockBytes::release_blocks() noexcept {
    for (const Block& block : blocks_)
        (void)::munmap(block.data, kBlockSize);
    blocks_.clear();
}

void BlockBytes::append(std::string_view bytes) {
    if (blocks_.empty() && head_.size() + bytes.size() <= kHeadLimit) {
        head_.append(bytes);
        size_ += bytes.size();
        return;
    }
    while (!bytes.empty()) {
        if (blocks_.empty() || blocks_.back().used == kBlockSize) {
            if (blocks_.size() == blocks_.capacity())
                blocks_.reserve(std::max<std::size_t>(16, blocks_.size() * 2));
            void* mapped = ::mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED)
                throw std::bad_alloc{};
            blocks_.push_back(Block{static_cast<char*>(mapped), 0});
        }
        Block& block = blocks_.back();
        const std::size_t n = std::min(bytes.size(), kBlockSize - block.used);
        std::memcpy(block.data + block.used, bytes.data(), n);
        block.used += n;
        size_ += n;
        bytes.remove_prefix(n);
    }
}

std::string BlockBytes::copy() const {
    std::string all;
    all.reserve(size_);
    all.append(head_);
    for (const Block& block : blocks_)
        all.append(block.data, block.used);
    return all;
}

std::string BlockBytes::take(std::size_t spare) {
    if (blocks_.empty()) {
        // Nothing was mapped: the head is all there is, and moves (copying
        // it later costs little).
        size_ = 0;
        return std::exchange(head_, std::string{});
    }
    std::string all;
    // Room the string does not use yet costs no memory.
    all.reserve(size_ + spare);
    all.append(head_);
    std::string{}.swap(head_);
    for (Block& block : blocks_) {
        all.append(block.data, block.used);
        (void)::munmap(block.data, kBlockSize);
        block.data = nullptr;
    }
    blocks_.clear();
    size_ = 0;
    return all;
}

IoResult<> BlockBytes::write_to(int fd) const {
    HARNESS_TRY(write_all(fd, head_));
    for (const Block& block : blocks_)
        HARNESS_TRY(write_all(fd, std::string_view{block.data, block.used}));
    return {};
}

void BlockBytes::write_raw_to(int fd) const noexcept {
    write_raw(fd, head_.data(), head_.size());
    for (const Block& block : blocks_)
        write_raw(fd, block.data, block.used);
}

}  // namespace harness
