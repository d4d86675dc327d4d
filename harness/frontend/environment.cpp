/*
 * Reads an environment variable as text, giving none both when it is unset and when its bytes are
 * not valid UTF-8.
 */
#include "harness/frontend/environment.hpp"

#include <cstdlib>

#include "harness/platform/utf8.hpp"

namespace harness {

std::optional<std::string> read_environment_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    std::string text{value};
    if (!is_valid_utf8(text))
        return std::nullopt;
    return text;
}

}  // namespace harness
