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

# A platform file that reaches up into the frontend, on its third line.
printf '#pragma once\n\n#include "harness/frontend/command_line.hpp"\n' \
    >"$work/harness/platform/planted.hpp"
if "$check" "$work/harness" 2>"$work/err"; then
    echo "an upward include was accepted" >&2
    exit 1
fi
grep -qF 'harness/platform/planted.hpp:3: platform may not include frontend' "$work/err" || {
    echo "unexpected report:" >&2
    cat "$work/err" >&2
    exit 1
}

# Sideways is upward too: execution may not use report.
rm "$work/harness/platform/planted.hpp"
printf '#include "harness/report/report_sink.hpp"\n' >"$work/harness/execution/planted.cpp"
if "$check" "$work/harness" 2>"$work/err"; then
    echo "a sideways include was accepted" >&2
    exit 1
fi
grep -qF 'harness/execution/planted.cpp:1: execution may not include report' "$work/err"

# The runner sits on top: it may not reach into execution (it talks to
# suites only through their command line and event stream), and the
# frontend may not reach into it.
rm "$work/harness/execution/planted.cpp"
printf '#include "harness/execution/run_plan.hpp"\n' >"$work/harness/runner/planted.cpp"
if "$check" "$work/harness" 2>"$work/err"; then
    echo "the runner's include of execution was accepted" >&2
    exit 1
fi
grep -qF 'harness/runner/planted.cpp:1: runner may not include execution' "$work/err"
rm "$work/harness/runner/planted.cpp"
printf '#include "harness/runner/case_record.hpp"\n' >"$work/harness/frontend/planted.cpp"
if "$check" "$work/harness" 2>"$work/err"; then
    echo "an include of the runner from a layer was accepted" >&2
    exit 1
fi
grep -qF 'harness/frontend/planted.cpp:1: frontend may not include runner' "$work/err"
rm "$work/harness/frontend/planted.cpp"
touch "$work/harness/execution/planted.cpp"

# A public header may include only other public headers: here one reaches
# into core on its second line, which would hand a suite internal headers.
rm "$work/harness/execution/planted.cpp"
printf '#pragma once\n#include "harness/core/outcome.hpp"\n' \
    >"$work/harness/include/harness/planted.hpp"
if "$check" "$work/harness" 2>"$work/err"; then
    echo "a public header that includes a layer header was accepted" >&2
    exit 1
fi
grep -qF 'harness/include/harness/planted.hpp:2: a public header may not include harness/core/outcome.hpp' "$work/err" || {
    echo "unexpected report:" >&2
    cat "$work/err" >&2
    exit 1
}

# Public headers that include one another pass.
printf '#pragma once\n#include "harness/check.hpp"\n' >"$work/harness/include/harness/planted.hpp"
"$check" "$work/harness" >/dev/null
rm "$work/harness/include/harness/planted.hpp"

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
echo "check-layers catches upward and sideways includes, internal includes in public headers and allocating headers in the crash handling"
