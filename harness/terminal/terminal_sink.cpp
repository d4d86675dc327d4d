/*
 * Sends text, colour changes and attribute resets to a file descriptor, using the control strings
 * of a terminal description. The colour count is worked out once at construction and decides
 * whether a colour request does anything. Colour and reset requests look up a string and share one
 * helper that expands and writes it; they return true when it was written, false when the terminal
 * lacks it, and an error when expansion or writing fails.
 */
#include "harness/terminal/terminal_sink.hpp"

#include <array>
#include <span>
#include <utility>

#include "harness/platform/capture/capture.hpp"
#include "harness/terminal/capability_expander.hpp"

namespace harness {

namespace {

bool has_string(const TerminalDescription& description, const char* name) {
    return description.strings.contains(name);
}

std::uint32_t colour_count_of(const TerminalDescription& description) {
    // Colour counts as supported only when both strings exist. The 0 returned otherwise makes
    // set_foreground refuse every colour.
    if (!has_string(description, "setaf") || !has_string(description, "setab"))
        return 0;
    const auto colors = description.numbers.find("colors");
    return colors == description.numbers.end() ? 0 : colors->second;
}

// Expands a capability and writes the result whole, or writes nothing when
// the expansion fails.
IoResult<bool> write_expanded(int fd, const std::string& capability,
                              std::span<const std::int32_t> params) {
    HARNESS_TRY_ASSIGN(const std::string expanded, expand_capability(capability, params),
                       [](ExpansionError error) {
                           // Carries the expander's message over into an IoError, so callers
                           // handle a single error type.
                           return IoError::custom(IoErrorKind::InvalidData,
                                                  std::move(error.message));
                       });
    HARNESS_TRY(write_standard_stream(fd, expanded));
    return true;
}

}  // namespace

// The count is taken from the member because the parameter has been moved from by then. Members
// are initialised in declaration order, so description_ must stay declared before colour_count_.
TerminalSink::TerminalSink(TerminalDescription description, int fd)
    : description_(std::move(description)), fd_(fd), colour_count_(colour_count_of(description_)) {}

IoResult<> TerminalSink::write(std::string_view bytes) {
    return write_standard_stream(fd_, bytes);
}

// Nothing is buffered: every write already reached the descriptor.
IoResult<> TerminalSink::flush() {
    return {};
}

IoResult<bool> TerminalSink::set_foreground(TerminalColour colour) {
    const auto number = static_cast<std::int32_t>(colour);
    // Valid numbers run from 0 to the count minus one: Cyan (6) passes with 8 colours and is
    // refused with 6.
    if (static_cast<std::uint32_t>(number) >= colour_count_)
        return false;
    const auto setaf = description_.strings.find("setaf");
    if (setaf == description_.strings.end())
        return false;
    const std::array<std::int32_t, 1> params{number};
    return write_expanded(fd_, setaf->second, params);
}

IoResult<bool> TerminalSink::reset_attributes() {
    // In order of preference; the first one present is used, and if it fails to expand the others
    // are not tried. With no parameters given, "sgr" sees zeros for all nine.
    for (const char* name : {"sgr0", "sgr", "op"}) {
        const auto found = description_.strings.find(name);
        if (found != description_.strings.end())
            return write_expanded(fd_, found->second, {});
    }
    return false;
}

}  // namespace harness
