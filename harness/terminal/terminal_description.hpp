#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace harness {

// The content of one compiled terminal description.
struct TerminalDescription {
    std::vector<std::string> names;
    std::map<std::string, bool> flags;
    std::map<std::string, std::uint32_t> numbers;
    std::map<std::string, std::string> strings;  // raw bytes; may be empty

    friend bool operator==(const TerminalDescription&, const TerminalDescription&) = default;
};

}  // namespace harness
