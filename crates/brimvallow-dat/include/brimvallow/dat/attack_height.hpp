#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brimvallow::dat {

// The height band an attack strikes at. The values are stored in data files
// and exchanged with other tools, so they are fixed and never reordered.
enum class AttackHeight : std::uint8_t {
    Low = 0,
    Mid = 1,
    High = 2,
    Overhead = 3,
    Unblockable = 4,
};

inline constexpr std::size_t kAttackHeightCount = 5;

// Display labels, indexed by the enumeration's value.
inline constexpr std::array<std::string_view, kAttackHeightCount> kAttackHeightLabels = {
    "low", "mid", "high", "overhead", "unblockable",
};

constexpr std::size_t index_of(AttackHeight height) {
    return static_cast<std::size_t>(height);
}

constexpr std::string_view label_of(AttackHeight height) {
    return kAttackHeightLabels[index_of(height)];
}

}  // namespace brimvallow::dat
