#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

#include "harness/core/outcome.hpp"
#include "harness/platform/io_error.hpp"

namespace harness {

struct CasesFilteredOut {
    std::size_t count = 0;
};

struct RunPlanned {
    std::size_t count = 0;
    std::optional<std::uint64_t> shuffle_seed;
};

// The descriptor is the run's own, valid for the time of the delivery.
struct CaseStarting {
    const TestCaseDescriptor& descriptor;
};

struct CaseOverdue {
    const TestCaseDescriptor& descriptor;
};

struct CaseFinished {
    CompletedCase completed;
};

// What planning and the scheduler deliver to the run driver, one at a time,
// on the driver's thread.
using RunEvent =
    std::variant<CasesFilteredOut, RunPlanned, CaseStarting, CaseOverdue, CaseFinished>;

// The driver's handler for run events, each handed over once (the handler may
// move the CompletedCase out). An error stops planning or the scheduler at
// once and becomes the result of the run.
using RunEventHandler = std::function<IoResult<>(RunEvent&&)>;

}  // namespace harness
