#!/usr/bin/env bash
# The supervising runner's performance, as ratios measured in one run (never
# a timed test). Usage: bench/supervised_run.sh BUILD_DIR [JOBS]
#   BUILD_DIR  a build of this project (Release or RelWithDebInfo)
#   JOBS       thread count for the suite and -j for harness-run (default 4)
# Prints, for each goal, the figures and their ratio:
#   1. 2,000 trivial cases: harness-run / the suite run directly
#   2. 1,000 cases of 1 ms: one process per case, two at a time (what
#      `ctest -j2` over discovered tests does) / harness-run
#   3. the same with a crash in the middle: harness-run / (clean + 2 start-ups)
#   4. with a case that sleeps forever, --timeout 1: harness-run /
#      (clean + 1 s + 2 start-ups)
#   5. 100,000 trivial cases: peak memory of harness-run / of the suite
set -euo pipefail
build="${1:?usage: supervised_run.sh BUILD_DIR [JOBS]}"
jobs="${2:-4}"
suite="$build/bench/supervised_suite"
runner="$build/harness/harness-run"

now() { date +%s.%N; }
seconds() { # command... : wall seconds of one run
    local start end
    start=$(now)
    "$@" >/dev/null 2>&1 || true
    end=$(now)
    echo "$end - $start" | bc -l
}
ratio() { echo "scale=3; $1 / $2" | bc -l; }

export BENCH_CASES=2000 BENCH_CASE_MS=0
direct=$(seconds "$suite" --test-threads "$jobs")
supervised=$(seconds "$runner" -j "$jobs" "$suite")
echo "1. 2000 trivial: direct ${direct}s, harness-run ${supervised}s, ratio $(ratio "$supervised" "$direct") (goal <= 1.10)"

export BENCH_CASES=1000 BENCH_CASE_MS=1
startup=$(seconds "$suite" --list)
clean=$(seconds "$runner" -j "$jobs" "$suite")
per_case=$(seconds bash -c "'$suite' --list | sed 's/: test\$//' | xargs -d '\n' -P 2 -I{} '$suite' --exact {}")
echo "2. 1000 x 1 ms: one process per case -j2 ${per_case}s, harness-run ${clean}s, ratio $(ratio "$per_case" "$clean") (goal >= 10)"

crashed=$(BENCH_CRASH_AT=500 seconds "$runner" -j "$jobs" "$suite")
echo "3. crash in the middle: ${crashed}s against clean ${clean}s + 2 start-ups of ${startup}s: ratio $(ratio "$crashed" "$(echo "$clean + 2 * $startup" | bc -l)") (goal <= 1)"

hung=$(BENCH_HANG_AT=500 seconds "$runner" -j "$jobs" --timeout 1 "$suite")
echo "4. hang, --timeout 1: ${hung}s against clean + 1 s + 2 start-ups: ratio $(ratio "$hung" "$(echo "$clean + 1 + 2 * $startup" | bc -l)") (goal <= 1)"

export BENCH_CASES=100000 BENCH_CASE_MS=0
suite_kb=$( (/usr/bin/time -f %M "$suite" --test-threads "$jobs" >/dev/null) 2>&1 | tail -1)
runner_kb=$( (/usr/bin/time -f %M "$runner" -j "$jobs" "$suite" >/dev/null) 2>&1 | tail -1)
echo "5. 100000 trivial: peak memory suite ${suite_kb} KiB, harness-run ${runner_kb} KiB, ratio $(ratio "$runner_kb" "$suite_kb") (goal <= 2)"
