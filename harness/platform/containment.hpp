#pragma once

// The containment boundary: runs code so that a fatal failure inside it (an
// escaping exception) becomes a value instead of ending the thread.

#include <cxxabi.h>

#include <optional>
#include <string>
#include <utility>

#include "harness/platform/check_trail.hpp"

namespace harness {

// What a fatal failure carried. The payload is text when the thrown value is
// a std::string, std::string_view, C string, harness::Failure or any
// std::exception (its what()); anything else is a non-text payload known
// only by its type.
struct FailurePayload {
    // The failure's text; absent for a non-text payload.
    std::optional<std::string> text;
    // The demangled type of the thrown value, e.g. "int" or
    // "std::runtime_error"; "<unknown>" when the runtime does not know it.
    std::string type_name;

    // The text that the fatal-failure report shows: the text itself, or
    // "non-text payload of type `T`".
    std::string report_text() const;

    friend bool operator==(const FailurePayload&, const FailurePayload&) = default;
};

// The payload of the exception currently being handled. Call only inside a
// catch block.
FailurePayload current_exception_payload();

// Handles the exception currently being handled as a contained fatal
// failure: writes the fatal-failure report ("thread '<name>' failed:
// <text>\n") to the thread's standard error stream, where capture sees it,
// and returns the payload. Call only inside a catch block. For an exception
// other than the harness's own failures the report goes on with its type
// and the last check the thread reached before it came:
//   "thrown: TYPE, during or after the check at FILE:LINE\n"
//   "thrown: TYPE, before any check\n"
FailurePayload contain_current_exception();

// Runs `body` inside a containment boundary: nothing when it returned, the
// payload when an exception escaped it (the report is written as above).
// Thread cancellation is never contained; it unwinds on.
template <class Body>
std::optional<FailurePayload> run_contained(Body&& body) {
    forget_reached_check();
    detail::InfoScope* const info = innermost_info();
    try {
        std::forward<Body>(body)();
        return std::nullopt;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        set_innermost_info(info);
        return contain_current_exception();
    }
}

}  // namespace harness
