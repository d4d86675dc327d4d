#pragma once

// A fake suite for the runner's tests: a shell script that lists the cases
// "a" and "b" as a real suite does (JSON listing, both in s.cpp) and runs
// whatever lines a test gives it, so that a test can make a suite break its
// side of the protocol in exactly one way.

#include <sys/stat.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace runner_test {

inline const std::string kFakeListing = R"(
if [ "$1" = "--list" ]; then
  LISTING_EXTRA
  echo '{ "type": "suite", "event": "discovery" }'
  echo '{ "type": "test", "event": "discovered", "name": "a", "ignore": false, "ignore_message": "", "source_path": "s.cpp", "start_line": 1, "start_col": 1, "end_line": 1, "end_col": 2 }'
  echo '{ "type": "test", "event": "discovered", "name": "b", "ignore": false, "ignore_message": "", "source_path": "s.cpp", "start_line": 2, "start_col": 1, "end_line": 2, "end_col": 2 }'
  echo '{ "type": "suite", "event": "completed", "tests": 2, "benchmarks": 0, "total": 2, "ignored": 0 }'
  exit 0
fi
)";

// Lines of a run, as shell commands that print them.
inline const std::string kFakeRunStarted =
    R"(echo '{ "type": "suite", "event": "started", "test_count": 2 }')";
inline const std::string kFakeStartedA =
    R"(echo '{ "type": "test", "event": "started", "name": "a" }')";
inline const std::string kFakeOkA = R"(echo '{ "type": "test", "name": "a", "event": "ok" }')";
inline const std::string kFakeOkB = R"(echo '{ "type": "test", "name": "b", "event": "ok" }')";
inline const std::string kFakeFailedA =
    R"(echo '{ "type": "test", "name": "a", "event": "failed" }')";
inline const std::string kFakeFailedC =
    R"(echo '{ "type": "test", "name": "c", "event": "failed" }')";
inline const std::string kFakeFinishedOk =
    R"(echo '{ "type": "suite", "event": "ok", "passed": 2, "failed": 0, "ignored": 0, "measured": 0, "filtered_out": 0, "exec_time": 0.1 }')";
inline const std::string kFakeFinishedFailed =
    R"(echo '{ "type": "suite", "event": "failed", "passed": 2, "failed": 1, "ignored": 0, "measured": 0, "filtered_out": 0, "exec_time": 0.1 }'; exit 101)";

// Writes the fake suite `path`: the listing (with `listing_extra` run
// first), then the `run` lines as the body of a run. Returns `path`.
inline std::string write_fake_suite(const std::string& path, const std::vector<std::string>& run,
                                    const std::string& listing_extra = ":") {
    std::string script = "#!/bin/sh\n" + kFakeListing;
    const std::string marker = "LISTING_EXTRA";
    script.replace(script.find(marker), marker.size(), listing_extra);
    for (const std::string& line : run)
        script += line + "\n";
    std::ofstream{path} << script;
    ::chmod(path.c_str(), 0755);
    return path;
}

}  // namespace runner_test
