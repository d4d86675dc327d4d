// Any capability string with any parameters: expansion must never crash,
// must finish in time linear in the string, and must produce output bounded
// by the string's size. A failure carries one of the expander's messages.
//
// Input layout: byte 0 gives the number of parameters (0 to 15, of which the
// expander uses 9), then 4 bytes per parameter (little-endian), then the
// capability string.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "harness/terminal/capability_expander.hpp"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool is_known_message(const std::string& message) {
    static const char* const kMessages[] = {
        "stack is empty",
        "bad param number",
        "a non-str was used with %l",
        "non-number on stack with %s",
        "bad variable name in %P",
        "bad variable name in %g",
        "malformed character constant",
        "int constant too large",
        "malformed integer constant",
        "invalid format specifier",
        "format width overflow",
        "format precision overflow",
    };
    for (const char* known : kMessages) {
        if (message == known)
            return true;
    }
    const std::string_view prefix = "unrecognized format option ";
    return message.size() > prefix.size() && message.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t count = data[0] % 16;
    std::size_t at = 1;
    std::vector<std::int32_t> params;
    for (std::size_t i = 0; i < count && at + 4 <= size; ++i, at += 4) {
        params.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(data[at]) |
                                                   static_cast<std::uint32_t>(data[at + 1]) << 8 |
                                                   static_cast<std::uint32_t>(data[at + 2]) << 16 |
                                                   static_cast<std::uint32_t>(data[at + 3]) << 24));
    }
    const std::string capability(reinterpret_cast<const char*>(data + at), size - at);

    const harness::ExpansionResult result = harness::expand_capability(capability, params);
    const harness::ExpansionResult again = harness::expand_capability(capability, params);
    check(result.ok() == again.ok(), "expansion is deterministic");

    if (!result.ok()) {
        check(is_known_message(result.error().message), "failures carry a known message");
        check(result.error() == again.error(), "expansion is deterministic");
        return 0;
    }
    check(result.value() == again.value(), "expansion is deterministic");
    // Literal bytes are copied one for one; every "%" sequence has at least
    // two bytes and writes at most kMaxFormatField + 12.
    const std::size_t bound =
        capability.size() + capability.size() / 2 * (harness::kMaxFormatField + 12);
    check(result.value().size() <= bound, "output is bounded by the capability's size");
    if (capability.find('%') == std::string::npos) {
        check(result.value() == capability, "text without '%' is copied unchanged");
    }
    return 0;
}
