#!/bin/sh
# Compile time of a suite source with 1,000 cases of 3 checks each, against
# the same source written for doctest (Debian package doctest-dev), in one
# run. Prints each time and the ratio harness / doctest.
#
#   bench/check_compile_time.sh [COMPILER] [REPEATS]
#
# Neither source holds a test runner's implementation: the doctest source
# includes doctest.h without DOCTEST_CONFIG_IMPLEMENT, and the harness
# source has no HARNESS_MAIN; both are compiled with -O2 to an object file.
set -eu
"$(dirname "$0")/../scripts/setup" bench >/dev/null
cxx=${1:-g++}
repeats=${2:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

{
    echo '#include <string>'
    echo '#include "harness/harness.hpp"'
    i=0
    while [ $i -lt 1000 ]; do
        echo "HARNESS_CASE(case_$i) {"
        echo "    const int value = $i;"
        echo "    HARNESS_CHECK_EQ(value + 1, $((i + 1)));"
        echo "    HARNESS_CHECK(value * 2 == $((i * 2)));"
        echo "    HARNESS_CHECK_NE(std::to_string(value), \"x\");"
        echo "}"
        i=$((i + 1))
    done
} > "$work/harness_cases.cpp"

{
    echo '#include <string>'
    echo '#include <doctest/doctest.h>'
    i=0
    while [ $i -lt 1000 ]; do
        echo "TEST_CASE(\"case_$i\") {"
        echo "    const int value = $i;"
        echo "    CHECK_EQ(value + 1, $((i + 1)));"
        echo "    CHECK(value * 2 == $((i * 2)));"
        echo "    CHECK_NE(std::to_string(value), \"x\");"
        echo "}"
        i=$((i + 1))
    done
} > "$work/doctest_cases.cpp"

# Wall-clock seconds of one compile.
compile_time() {
    start=$(date +%s.%N)
    "$cxx" -std=c++20 -O2 -I"$root" -I"$root/harness/include" -c "$1" -o "$work/out.o"
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

# The best of REPEATS runs each, alternating, so that both see the same load.
h=""
d=""
n=0
while [ $n -lt "$repeats" ]; do
    t=$(compile_time "$work/harness_cases.cpp")
    if [ -z "$h" ] || [ "$(echo "$t < $h" | bc)" -eq 1 ]; then h=$t; fi
    t=$(compile_time "$work/doctest_cases.cpp")
    if [ -z "$d" ] || [ "$(echo "$t < $d" | bc)" -eq 1 ]; then d=$t; fi
    n=$((n + 1))
done
echo "harness: ${h}s"
echo "doctest: ${d}s"
echo "ratio harness/doctest: $(echo "scale=3; $h / $d" | bc)"
