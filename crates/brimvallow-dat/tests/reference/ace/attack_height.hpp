#pragma once

// The reference definitions the library's attack heights must agree with,
// written in the reference's own spelling.
namespace ace {

enum class AttackHeight : int {
    LOW = 0,
    MID = 1,
    HIGH = 2,
    OVERHEAD = 3,
    UNBLOCKABLE = 4,
};

inline constexpr int ATTACK_HEIGHT_COUNT = 5;

inline constexpr const char* ATTACK_HEIGHT_LABELS[ATTACK_HEIGHT_COUNT] = {
    "low", "mid", "high", "overhead", "unblockable",
};

}  // namespace ace
