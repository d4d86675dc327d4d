#pragma once

#include <optional>

#include "harness/core/run_options.hpp"
#include "harness/platform/io_error.hpp"
#include "harness/platform/output_file.hpp"

namespace harness {

// The log file named by --logfile, created or truncated; none when the option
// was not given.
IoResult<std::optional<OutputFile>> open_log_file(const RunOptions& options);

}  // namespace harness
