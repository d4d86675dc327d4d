#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace harness {

// The standard capability names of the compiled terminfo format, in the order
// the entries appear in a compiled description: booleans, numbers, strings.
inline constexpr std::size_t kBooleanCapabilityCount = 44;
inline constexpr std::size_t kNumericCapabilityCount = 39;
inline constexpr std::size_t kStringCapabilityCount = 414;

extern const std::array<std::string_view, kBooleanCapabilityCount> kBooleanCapabilityNames;
extern const std::array<std::string_view, kNumericCapabilityCount> kNumericCapabilityNames;
extern const std::array<std::string_view, kStringCapabilityCount> kStringCapabilityNames;

}  // namespace harness
