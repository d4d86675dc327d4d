#pragma once

// The message of a failed case whose "failed" event carries none, read from
// the output the suite captured for it: a panic's "thread 'NAME' failed:
// MESSAGE" line, or else the first failed check the harness wrote there
// ("FILE:LINE: check failed: CHECK" and the lines under it that show its
// values, its note and its section). Never empty: "failed" when the output
// holds neither.

#include <string>
#include <string_view>

namespace harness::runner {

std::string failure_message(std::string_view output, std::string_view name);

}  // namespace harness::runner
