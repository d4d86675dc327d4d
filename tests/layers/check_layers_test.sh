#!/usr/bin/env bash
# The layering check must pass on the tree and must catch an upward include,
# naming its file and line.
set -euo pipefail
source_dir="$1"
check="$source_dir/scripts/check-layers"

"$check" "$source_dir/harness" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$source_dir/harness" "$work/harness"

# The check must fail on the copy (what was planted is `$1`) and report
# exactly the line `$2`, besides its count of problems.
refused() {
    if "$check" "$work/harness" 2>"$work/err"; then
        echo "$1 was accepted" >&2
        exit 1
    fi
    if ! grep -qxF "$2" "$work/err" || [ "$(wc -l <"$work/err")" -ne 2 ]; then
        echo "unexpected report for $1:" >&2
        cat "$work/err" >&2
        exit 1
    fi
}

# A platform file that reaches up into the frontend, on its third line.
printf '#pragma once\n\n#include "harness/frontend/command_line.hpp"\n' \
    >"$work/harness/platform/planted.hpp"
refused "an upward include" \
    'harness/platform/planted.hpp:3: platform may not include frontend (it may use nothing)'
rm "$work/harness/platform/planted.hpp"

# Sideways is upward too: execution may not use report.
printf '#include "harness/report/report_sink.hpp"\n' >"$work/harness/execution/planted.cpp"
refused "a sideways include" \
    'harness/execution/planted.cpp:1: execution may not include report (it may use core, platform)'
rm "$work/harness/execution/planted.cpp"

# The runner sits on top: it may not reach into execution (it talks to
# suites only through their command line and event stream), and the
# frontend may not reach into it.
printf '#include "harness/execution/run_plan.hpp"\n' >"$work/harness/runner/planted.cpp"
refused "the runner's include of execution" \
    'harness/runner/planted.cpp:1: runner may not include execution (it may use core, platform, report, terminal)'
rm "$work/harness/runner/planted.cpp"
printf '#include "harness/runner/case_record.hpp"\n' >"$work/harness/frontend/planted.cpp"
refused "an include of the runner from a layer" \
    'harness/frontend/planted.cpp:1: frontend may not include runner (it may use core, execution, platform, report, terminal)'
rm "$work/harness/frontend/planted.cpp"

# A public header may include only other public headers: here one reaches
# into core on its second line, which would hand a suite internal headers.
printf '#pragma once\n#include "harness/core/outcome.hpp"\n' \
    >"$work/harness/include/harness/planted.hpp"
refused "a public header that includes a layer header" \
    'harness/include/harness/planted.hpp:2: a public header may not include harness/core/outcome.hpp (it may use only other public headers)'

# Public headers that include one another pass.
printf '#pragma once\n#include "harness/check.hpp"\n' >"$work/harness/include/harness/planted.hpp"
"$check" "$work/harness" >/dev/null
rm "$work/harness/include/harness/planted.hpp"

# A folder inside a layer belongs to the layer: capture code may not reach
# up into core either.
printf '#pragma once\n#include "harness/core/outcome.hpp"\n' \
    >"$work/harness/platform/capture/planted.hpp"
refused "an upward include from a folder inside a layer" \
    'harness/platform/capture/planted.hpp:2: platform may not include core (it may use nothing)'

# The capture part is reached through its main header alone: one of its own
# headers included from outside is refused, also from the same layer, while
# its files include one another freely.
printf '#pragma once\n#include "harness/platform/capture/thread_output.hpp"\n' \
    >"$work/harness/platform/capture/planted.hpp"
printf '#include "harness/platform/capture/capture.hpp"\n#include "harness/platform/capture/case_lines.hpp"\n' \
    >"$work/harness/platform/planted.cpp"
refused "an internal header of the capture part included from outside it" \
    'harness/platform/planted.cpp:2: harness/platform/capture/case_lines.hpp is internal to platform/capture/ (include harness/platform/capture/capture.hpp)'
rm "$work/harness/platform/capture/planted.hpp" "$work/harness/platform/planted.cpp"

# The crash handling runs in signal handlers: a standard header that
# allocates is refused there (here <string> on the fourth line, and <map>
# in a file further down the folder), while the same header elsewhere in
# the platform layer and a non-allocating one in the folder pass.
printf '#pragma once\n\n#include <atomic>\n#include <string>\n' \
    >"$work/harness/platform/crash/planted.hpp"
mkdir -p "$work/harness/platform/crash/deeper"
printf '#include <map>\n' >"$work/harness/platform/crash/deeper/planted.cpp"
printf '#include <string>\n' >"$work/harness/platform/planted_elsewhere.cpp"
if "$check" "$work/harness" 2>"$work/err"; then
    echo "an allocating header in the crash handling was accepted" >&2
    exit 1
fi
for expected in \
    'harness/platform/crash/planted.hpp:4: signal-safe code may not include <string>' \
    'harness/platform/crash/deeper/planted.cpp:1: signal-safe code may not include <map>' \
    'check-layers: 2 include(s)'; do
    grep -qF "$expected" "$work/err" || {
        echo "missing \"$expected\" in:" >&2
        cat "$work/err" >&2
        exit 1
    }
done
if grep -qF 'planted_elsewhere' "$work/err"; then
    echo "an allocating header outside the crash handling was refused" >&2
    exit 1
fi
echo "check-layers catches upward and sideways includes, internal includes in public headers and from outside a part, and allocating headers in the crash handling"
