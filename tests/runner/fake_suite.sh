#!/bin/sh
# A stand-in for a suite that speaks the suites' JSON interface but not all
# of it, for the runner's tests. It lists two cases, "one" and "two", and in
# a run, whatever it was asked:
#   FAKE_SUITE_MODE=ignores_names  runs both, never reading the name list
#                                  the runner gives it (HARNESS_TEST_NAME_FILE);
#   FAKE_SUITE_MODE=overdue        warns that "one" has run for over 60 s
#                                  before it passes, and passes "two".
for arg in "$@"; do
    if [ "$arg" = "--list" ]; then
        printf '{ "type": "suite", "event": "discovery" }\n'
        for name in one two; do
            printf '{ "type": "test", "event": "discovered", "name": "%s", "ignore": false, "ignore_message": "", "source_path": "fake.cpp", "start_line": 1, "start_col": 1, "end_line": 1, "end_col": 2 }\n' "$name"
        done
        printf '{ "type": "suite", "event": "completed", "tests": 2, "benchmarks": 0, "total": 2, "ignored": 0 }\n'
        exit 0
    fi
done
printf '{ "type": "suite", "event": "started", "test_count": 2 }\n'
printf '{ "type": "test", "event": "started", "name": "one" }\n'
if [ "$FAKE_SUITE_MODE" = overdue ]; then
    printf '{ "type": "test", "event": "timeout", "name": "one" }\n'
fi
printf '{ "type": "test", "name": "one", "event": "ok" }\n'
printf '{ "type": "test", "event": "started", "name": "two" }\n'
printf '{ "type": "test", "name": "two", "event": "ok" }\n'
printf '{ "type": "suite", "event": "ok", "passed": 2, "failed": 0, "ignored": 0, "measured": 0, "filtered_out": 0, "exec_time": 0.001 }\n'
