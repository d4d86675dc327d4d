#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace harness {

// SipHash (Aumasson and Bernstein) with `CompressionRounds` rounds per message
// word and `FinalizationRounds` rounds at the end, keyed by two 64-bit words.
// Bytes may be written in any number of pieces: the result depends only on
// the concatenated byte string.
template <int CompressionRounds, int FinalizationRounds>
class SipHasher {
  public:
    explicit SipHasher(std::uint64_t key0 = 0, std::uint64_t key1 = 0);

    void write(std::string_view bytes);
    // Writes the value as 8 bytes, least significant first.
    void write_u64_le(std::uint64_t value);

    // The hash of everything written so far; the hasher stays usable.
    std::uint64_t finish() const;

  private:
    struct State {
        std::uint64_t v0, v1, v2, v3;
    };

    static void round(State& s);
    void absorb(std::uint64_t word);

    State state_;
    std::array<unsigned char, 8> tail_{};
    std::size_t tail_size_ = 0;
    std::uint64_t length_ = 0;
};

// SipHash-1-3, the variant the shuffle uses.
using SipHasher13 = SipHasher<1, 3>;
// SipHash-2-4, the variant of the original publication.
using SipHasher24 = SipHasher<2, 4>;

extern template class SipHasher<1, 3>;
extern template class SipHasher<2, 4>;

}  // namespace harness
