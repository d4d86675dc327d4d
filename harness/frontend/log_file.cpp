/*
 * Opens the optional log file, keeping "no path given", an empty success, apart from "could not be
 * created", an error.
 */
#include "harness/frontend/log_file.hpp"

#include <utility>

namespace harness {

IoResult<std::optional<OutputFile>> open_log_file(const RunOptions& options) {
    if (!options.log_file)
        return std::optional<OutputFile>{};
    auto log = OutputFile::create(*options.log_file);
    if (!log)
        return std::move(log).error();
    return std::optional<OutputFile>{std::move(log).value()};
}

}  // namespace harness
