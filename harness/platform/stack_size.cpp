#include "harness/platform/stack_size.hpp"

#include <cstdlib>
#include <limits>

namespace harness {

std::optional<std::size_t> parse_stack_size(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    std::size_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::size_t>(c - '0');
        if (value > (kMax - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::size_t worker_stack_size() {
    static const std::size_t size = [] {
        const char* value = std::getenv(kMinStackVar);
        if (value == nullptr)
            return kDefaultWorkerStackSize;
        return parse_stack_size(value).value_or(kDefaultWorkerStackSize);
    }();
    return size;
}

}  // namespace harness
