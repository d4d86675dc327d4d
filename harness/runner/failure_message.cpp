#include "harness/runner/failure_message.hpp"

#include <array>

namespace harness::runner {

namespace {

// The line that starts at `at`, without its line feed.
std::string_view line_at(std::string_view text, std::size_t at) {
    const std::size_t end = text.find('\n', at);
    return text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

// The message of a panic, as the suite prints it among the case's output.
std::string panic_line(std::string_view output, std::string_view name) {
    const std::string lead = "thread '" + std::string{name} + "' failed: ";
    for (std::size_t at = output.find(lead); at != std::string_view::npos;
         at = output.find(lead, at + 1)) {
        if (at != 0 && output[at - 1] != '\n')
            continue;
        return std::string{line_at(output, at + lead.size())};
    }
    return {};
}

// True when the line reads "[CONTEXT]FILE:LINE: check failed: ...": the
// marker comes right after a file name, a colon and a line number.
bool is_check_line(std::string_view line) {
    constexpr std::string_view kMarker = ": check failed: ";
    for (std::size_t at = line.find(kMarker); at != std::string_view::npos;
         at = line.find(kMarker, at + 1)) {
        std::size_t digits = at;
        while (digits > 0 && line[digits - 1] >= '0' && line[digits - 1] <= '9')
            --digits;
        if (digits < at && digits > 1 && line[digits - 1] == ':')
            return true;
    }
    return false;
}

// The lines a failed check writes under its first one: its values
// (labels right-aligned to six columns), the continued lines of its note
// and the section it failed in.
bool continues_check(std::string_view line) {
    constexpr std::array<std::string_view, 7> kLeads = {
        "  left: ", " right: ", " value: ", "thrown: ", "  note: ", "        ", "  in section: "};
    for (const std::string_view lead : kLeads) {
        if (line.starts_with(lead))
            return true;
    }
    return false;
}

std::string first_failed_check(std::string_view output) {
    for (std::size_t at = 0; at < output.size();) {
        const std::string_view line = line_at(output, at);
        at += line.size() + 1;
        if (!is_check_line(line))
            continue;
        std::string message{line};
        while (at < output.size()) {
            const std::string_view next = line_at(output, at);
            if (!continues_check(next))
                break;
            message += '\n';
            message += next;
            at += next.size() + 1;
        }
        return message;
    }
    return {};
}

}  // namespace

std::string failure_message(std::string_view output, std::string_view name) {
    if (std::string panic = panic_line(output, name); !panic.empty())
        return panic;
    if (std::string check = first_failed_check(output); !check.empty())
        return check;
    return "failed";
}

}  // namespace harness::runner
