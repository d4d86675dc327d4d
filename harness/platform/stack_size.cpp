/*
 * Turns an environment variable's text into a byte count, with a default for absent or unparsable
 * values.
 */
#include "harness/platform/stack_size.hpp"

#include <cstdlib>
#include <limits>

#include "harness/platform/unsigned_decimal.hpp"

namespace harness {

std::optional<std::size_t> parse_stack_size(std::string_view text) {
    // This upper limit keeps the cast below from truncating.
    const auto parsed = parse_unsigned_decimal(text, std::numeric_limits<std::size_t>::max());
    if (!parsed)
        return std::nullopt;
    return static_cast<std::size_t>(parsed.value());
}

std::size_t worker_stack_size() {
    // Concurrent first callers wait for this one initialisation, so all get the same size.
    static const std::size_t size = [] {
        const char* value = std::getenv(kMinStackVar);
        if (value == nullptr)
            return kDefaultWorkerStackSize;
        return parse_stack_size(value).value_or(kDefaultWorkerStackSize);
    }();
    return size;
}

}  // namespace harness
