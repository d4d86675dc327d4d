#!/usr/bin/env bash
# The supervising runner's performance, as ratios measured in one run (never
# a timed test). Usage: bench/supervised_run.sh BUILD_DIR [JOBS]
#   BUILD_DIR  a build of this project (Release or RelWithDebInfo)
#   JOBS       thread count for the suite and -j for harness-run (default 4)
# Prints, for each goal, the figures and their ratio:
#   1. 2,000 trivial cases: harness-run / the suite run directly
#   2. 1,000 cases of 1 ms: ctest -j2 over one test per case (what
#      harness_discover_tests gives it) / harness-run with its default jobs
#   3. the same with a crash in the middle: harness-run / (clean + 2 start-ups)
#   4. with a case that sleeps forever, --timeout 1: harness-run /
#      (clean + 1 s + 2 start-ups)
#   5. 100,000 trivial cases: peak memory of harness-run / of the suite
set -euo pipefail
build=$(cd "${1:?usage: supervised_run.sh BUILD_DIR [JOBS]}" && pwd)
jobs="${2:-4}"
suite="$build/bench/supervised_suite"
runner="$build/harness/harness-run"

now() { date +%s.%N; }
seconds() { # command... : wall seconds, the best of five runs
    local start end best="" took
    for _ in 1 2 3 4 5; do
        start=$(now)
        "$@" >/dev/null 2>&1 || true
        end=$(now)
        took=$(echo "$end - $start" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$took < $best" | bc -l)" = 1 ]; then best=$took; fi
    done
    echo "$best"
}
ratio() { echo "scale=3; $1 / $2" | bc -l; }

export BENCH_CASES=2000 BENCH_CASE_MS=0
direct=$(seconds "$suite" --test-threads "$jobs")
supervised=$(seconds "$runner" -j "$jobs" "$suite")
echo "1. 2000 trivial: direct ${direct}s, harness-run ${supervised}s, ratio $(ratio "$supervised" "$direct") (goal <= 1.10)"
# The same at ten times the size: what the runner adds is mostly fixed.
export BENCH_CASES=20000
direct=$(seconds "$suite" --test-threads "$jobs")
supervised=$(seconds "$runner" -j "$jobs" "$suite")
echo "   20000 trivial: direct ${direct}s, harness-run ${supervised}s, ratio $(ratio "$supervised" "$direct")"

export BENCH_CASES=1000 BENCH_CASE_MS=1
startup=$(seconds "$suite" --list)
clean=$(seconds "$runner" -j "$jobs" "$suite")
# What harness_discover_tests gives ctest: one test per case, run by --exact.
ctest_dir=$(mktemp -d "${TMPDIR:-/tmp}/supervised-bench.XXXXXX")
trap 'rm -rf "$ctest_dir"' EXIT
"$suite" --list | sed -n 's/: test$//p' |
    while IFS= read -r name; do
        printf 'add_test([=[%s]=] "%s" --exact [=[%s]=])\n' "$name" "$suite" "$name"
    done >"$ctest_dir/CTestTestfile.cmake"
[ "$(wc -l <"$ctest_dir/CTestTestfile.cmake")" = "$BENCH_CASES" ] || { echo "listing for ctest failed" >&2; exit 1; }
per_case=$(seconds ctest --test-dir "$ctest_dir" -j2)
# As a new user would run both: harness-run with its default jobs.
default_jobs=$(seconds "$runner" "$suite")
echo "2. 1000 x 1 ms: ctest -j2, a test per case ${per_case}s, harness-run ${default_jobs}s (default -j; ${clean}s with -j $jobs), ratio $(ratio "$per_case" "$default_jobs") (goal >= 10; $(ratio "$per_case" "$clean") with -j $jobs)"

crashed=$(BENCH_CRASH_AT=500 seconds "$runner" -j "$jobs" "$suite")
echo "3. crash in the middle: ${crashed}s against clean ${clean}s + 2 start-ups of ${startup}s: ratio $(ratio "$crashed" "$(echo "$clean + 2 * $startup" | bc -l)") (goal <= 1)"

hung=$(BENCH_HANG_AT=500 seconds "$runner" -j "$jobs" --timeout 1 "$suite")
echo "4. hang, --timeout 1: ${hung}s against clean + 1 s + 2 start-ups: ratio $(ratio "$hung" "$(echo "$clean + 1 + 2 * $startup" | bc -l)") (goal <= 1)"

export BENCH_CASES=100000 BENCH_CASE_MS=0
suite_kb=$( (/usr/bin/time -f %M "$suite" --test-threads "$jobs" >/dev/null) 2>&1 | tail -1)
runner_kb=$( (/usr/bin/time -f %M "$runner" -j "$jobs" "$suite" >/dev/null) 2>&1 | tail -1)
echo "5. 100000 trivial: peak memory suite ${suite_kb} KiB, harness-run ${runner_kb} KiB, ratio $(ratio "$runner_kb" "$suite_kb") (goal <= 2)"
