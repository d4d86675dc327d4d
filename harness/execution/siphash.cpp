/*
 * Computes a keyed SipHash over bytes that arrive in pieces. Writes cut the stream into 8-byte
 * little-endian words, mix full words into the four-word state and keep the remainder in a tail
 * buffer for the next write. Finishing pads that remainder with the length and runs the closing
 * rounds.
 */
#include "harness/execution/siphash.hpp"

#include <bit>

namespace harness {

namespace {

// Takes at most 8 bytes; bytes 01 02 give 0x0201, and a count of 0 gives 0. Widening before the
// shift matters, as shifts reach 56 bits.
std::uint64_t load_le(const unsigned char* bytes, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i)
        word |= std::uint64_t{bytes[i]} << (8 * i);
    return word;
}

}  // namespace

template <int C, int D>
SipHasher<C, D>::SipHasher(std::uint64_t key0, std::uint64_t key1)
    : state_{key0 ^ 0x736f6d6570736575ULL, key1 ^ 0x646f72616e646f6dULL,
             key0 ^ 0x6c7967656e657261ULL, key1 ^ 0x7465646279746573ULL} {}

template <int C, int D>
void SipHasher<C, D>::round(State& s) {
    s.v0 += s.v1;
    s.v1 = std::rotl(s.v1, 13);
    s.v1 ^= s.v0;
    s.v0 = std::rotl(s.v0, 32);
    s.v2 += s.v3;
    s.v3 = std::rotl(s.v3, 16);
    s.v3 ^= s.v2;
    s.v0 += s.v3;
    s.v3 = std::rotl(s.v3, 21);
    s.v3 ^= s.v0;
    s.v2 += s.v1;
    s.v1 = std::rotl(s.v1, 17);
    s.v1 ^= s.v2;
    s.v2 = std::rotl(s.v2, 32);
}

// The word enters v3 before the rounds and v0 after them; both steps are part of the algorithm.
template <int C, int D>
void SipHasher<C, D>::absorb(std::uint64_t word) {
    state_.v3 ^= word;
    for (int i = 0; i < C; ++i)
        round(state_);
    state_.v0 ^= word;
}

template <int C, int D>
void SipHasher<C, D>::write(std::string_view bytes) {
    length_ += bytes.size();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t size = bytes.size();

    // Complete a partial word left by an earlier write first.
    while (tail_size_ > 0 && size > 0) {
        tail_[tail_size_++] = *data++;
        --size;
        if (tail_size_ == 8) {
            absorb(load_le(tail_.data(), 8));
            tail_size_ = 0;
        }
    }
    for (; size >= 8; data += 8, size -= 8)
        absorb(load_le(data, 8));
    // Either no input is left or the tail is empty here, so at most 7 bytes are stored and the
    // index stays in range.
    for (; size > 0; --size)
        tail_[tail_size_++] = *data++;
}

template <int C, int D>
void SipHasher<C, D>::write_u64_le(std::uint64_t value) {
    // Shifting the value out byte by byte gives the same hash on hosts of either byte order.
    std::array<char, 8> bytes;
    for (std::size_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>(value >> (8 * i));
    write(std::string_view{bytes.data(), bytes.size()});
}

template <int C, int D>
std::uint64_t SipHasher<C, D>::finish() const {
    // Padding and final rounds change the state, so they run on a copy and later writes continue
    // from the unpadded stream.
    SipHasher copy = *this;
    // The last word holds the remaining bytes and, in its top byte, the
    // message length modulo 256.
    const std::uint64_t last = load_le(copy.tail_.data(), copy.tail_size_) | (length_ << 56);
    // The tail holds at most 7 bytes, which leaves the top byte free. After 10 bytes, two are in
    // the tail and the top byte is 0x0a.
    copy.absorb(last);
    copy.state_.v2 ^= 0xff;
    for (int i = 0; i < D; ++i)
        round(copy.state_);
    return copy.state_.v0 ^ copy.state_.v1 ^ copy.state_.v2 ^ copy.state_.v3;
}

// The member definitions live here rather than in the header, so another pair of round counts
// needs its own instantiation here.
template class SipHasher<1, 3>;
template class SipHasher<2, 4>;

}  // namespace harness
