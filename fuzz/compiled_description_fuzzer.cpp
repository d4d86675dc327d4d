// Any bytes as a compiled terminal description: the reader must never crash
// or read outside the bytes (the sanitizers watch that), and whatever it
// accepts must respect the limits of the format.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "harness/platform/utf8.hpp"
#include "harness/terminal/capability_names.hpp"
#include "harness/terminal/compiled_description.hpp"

namespace {

// Reads the input twice with read_compiled_description, compares the two results, and holds an
// accepted description against the raw bytes. A rejected input ends the run after the comparison,
// as it leaves no description to inspect. For an accepted one the checks go from the header
// through names, flags, numbers and strings, and the magic found in the header decides which limit
// the numbers must meet. A broken rule prints its message and aborts, which the fuzzer reports as
// a crash.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

template <class Names>
bool is_standard(const Names& names, std::string_view name) {
    for (std::string_view standard : names) {
        if (standard == name)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto result = harness::read_compiled_description(bytes);
    const auto again = harness::read_compiled_description(bytes);
    check(result == again, "reading is deterministic");

    if (!result)
        return 0;
    const harness::TerminalDescription* description = &result.value();

    // Comes before the magic is read, because it is what makes data[0] and data[1] valid to index.
    check(size >= 13, "an accepted file has a header and a names byte");
    // The low byte comes first: bytes 0x1A 0x01 give 0x011A, which is 0432 in octal.
    const unsigned magic = static_cast<unsigned>(data[0]) | static_cast<unsigned>(data[1]) << 8u;
    check(magic == 0432 || magic == 01036, "an accepted file has a known magic");
    const bool wide_numbers = magic == 01036;

    check(!description->names.empty(), "names are never an empty list");
    std::size_t names_length = 0;
    for (const auto& name : description->names) {
        check(name.find('|') == std::string::npos, "names are split at every bar");
        check(harness::is_valid_utf8(name), "names are UTF-8");
        // The extra one stands for the bar or terminator after each name, so "ab|c" with its end
        // byte counts 3 + 2 = 5.
        names_length += name.size() + 1;
    }
    check(names_length <= size, "names come from the file");

    check(description->flags.size() <= harness::kBooleanCapabilityCount, "at most 44 flags");
    for (const auto& [name, value] : description->flags) {
        check(value, "only set flags are stored");
        check(is_standard(harness::kBooleanCapabilityNames, name), "flag names are standard");
    }

    check(description->numbers.size() <= harness::kNumericCapabilityCount, "at most 39 numbers");
    for (const auto& [name, value] : description->numbers) {
        check(is_standard(harness::kNumericCapabilityNames, name), "number names are standard");
        // All ones marks an absent number at either width, so 0xFFFE is the largest value a 16-bit
        // file may yield.
        check(wide_numbers ? value != 0xFFFFFFFFu : value < 0xFFFFu,
              "absent numbers are left out and 16-bit numbers stay 16-bit");
    }

    check(description->strings.size() <= harness::kStringCapabilityCount, "at most 414 strings");
    for (const auto& [name, value] : description->strings) {
        check(is_standard(harness::kStringCapabilityNames, name), "string names are standard");
        check(value.find('\0') == std::string::npos, "strings end at their NUL");
        check(value.empty() || bytes.find(value) != std::string_view::npos,
              "strings come from the file");
    }
    return 0;
}
