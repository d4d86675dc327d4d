#pragma once

// The cases of a suite, as its JSON listing shows them for the suite
// arguments of the run (the same selection a run with those arguments
// makes), read before anything runs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "harness/platform/result.hpp"
#include "harness/runner/child_process.hpp"

namespace harness::runner {

struct ListedCase {
    std::string name;
    std::string source_path;
    std::uint32_t line = 0;
    bool ignore = false;  // reported ignored without running
    std::string ignore_message;
};

// The arguments that make a suite list its selection as JSON lines.
std::vector<std::string> listing_arguments(const std::vector<std::string>& suite_arguments);

// Starts the listing of `suite`; `env` as for every child of the run.
IoResult<ChildProcess> start_listing(const std::string& suite,
                                     const std::vector<std::string>& suite_arguments,
                                     const std::vector<std::string>& env);

// What may cut a listing short besides its time limit: a descriptor that
// becomes readable when something happened, and the question whether that
// was an interrupt (asked each time it is readable).
struct ListingInterrupt {
    int fd = -1;
    std::function<bool()> interrupted;
};

// Waits for a started listing to end and reads it; the error is a one-line
// description of why it cannot be read. A listing that takes longer than
// `timeout_seconds` (when given), or that `interrupt` cuts short, is
// stopped and is such an error.
Result<std::vector<ListedCase>, std::string> finish_listing(
    ChildProcess listing, std::optional<double> timeout_seconds = std::nullopt,
    const ListingInterrupt& interrupt = {});

}  // namespace harness::runner
