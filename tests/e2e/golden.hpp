#pragma once

// Approval files for end-to-end runs: what a run printed, with run times
// normalised, compared byte for byte with a file under tests/e2e/golden.
// With HARNESS_UPDATE_GOLDEN=1 in the environment the files are rewritten
// instead (review the diff before committing it).

#include <optional>
#include <string>

#include "e2e/process.hpp"

namespace e2e {

// Replaces measured times by fixed placeholders: "finished in X.XXs",
// " <X.XXXs>", "\"exec_time\": T", "time=\"T\"".
std::string normalise_times(const std::string& text);

// The approval text of a run: status, standard output, standard error and,
// when given, the log file.
std::string render(const Finished& finished, const std::optional<std::string>& log = std::nullopt);

// Compares `actual` with the golden file `name`; returns a description of the
// difference, empty when they agree.
std::string compare_with_golden(const std::string& name, const std::string& actual);

}  // namespace e2e
