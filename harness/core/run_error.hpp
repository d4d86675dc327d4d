#pragma once

#include <string>
#include <variant>

#include "harness/platform/io_error.hpp"
#include "harness/platform/result.hpp"

namespace harness {

// A failure of the harness itself during a run, such as a worker thread the
// system refuses for good. The entry reports it through the fatal-failure
// report of the harness thread.
struct HarnessFailure {
    std::string message;

    friend bool operator==(const HarnessFailure&, const HarnessFailure&) = default;
};

// What stops a run before its end: the first I/O error of the report or the
// log, or a failure of the harness itself.
using RunError = std::variant<IoError, HarnessFailure>;

template <class T = std::monostate>
using RunResult = Result<T, RunError>;

}  // namespace harness
