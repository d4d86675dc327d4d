#pragma once

// A reference that disagrees with the library in one value and one label.
// Compiling the parity suite against it must fail.
namespace ace {

enum class AttackHeight : int {
    LOW = 0,
    MID = 1,
    HIGH = 2,
    OVERHEAD = 4,
    UNBLOCKABLE = 3,
};

inline constexpr int ATTACK_HEIGHT_COUNT = 5;

inline constexpr const char* ATTACK_HEIGHT_LABELS[ATTACK_HEIGHT_COUNT] = {
    "low", "middle", "high", "overhead", "unblockable",
};

}  // namespace ace
