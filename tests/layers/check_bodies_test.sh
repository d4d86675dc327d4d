#!/usr/bin/env bash
# Every public header's "Bodies:" line must name exactly the files that define
# what it declares, and the check must catch a line that names the wrong
# file, a missing one or one too many, and a declaration defined nowhere.
set -euo pipefail
source_dir="$1"
build_dir="$2"
check="$source_dir/scripts/check-bodies"

"$check" "$source_dir" "$build_dir" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
cp -r "$source_dir/harness" "$work/src/harness"
public="$work/src/harness/include/harness"

# Replaces the "Bodies:" line of public header `$1` by `$2`.
set_bodies() {
    sed -i "s|^// Bodies: .*|// Bodies: $2|" "$public/$1"
    grep -qxF "// Bodies: $2" "$public/$1"
}

# The check must fail on the copy (what was planted is `$1`) and report
# exactly the lines after it, besides its count of problems.
refused() {
    local what="$1"
    shift
    if "$check" "$work/src" "$build_dir" 2>"$work/err"; then
        echo "$what was accepted" >&2
        exit 1
    fi
    for expected in "$@"; do
        if ! grep -qxF "$expected" "$work/err"; then
            echo "missing \"$expected\" for $what in:" >&2
            cat "$work/err" >&2
            exit 1
        fi
    done
    if [ "$(wc -l <"$work/err")" -ne $(($# + 1)) ]; then
        echo "unexpected report for $what:" >&2
        cat "$work/err" >&2
        exit 1
    fi
}

restore() {
    cp "$source_dir/harness/include/harness/$1" "$public/$1"
}

# The wrong file: Text's bodies are in core/text.cpp, not core/value_text.cpp.
set_bodies text.hpp harness/core/value_text.cpp
refused "a Bodies line naming the wrong file" \
    'harness/include/harness/text.hpp: harness::Text::Text is defined in harness/core/text.cpp, not in the files named' \
    'harness/include/harness/text.hpp: harness::Text::operator+= is defined in harness/core/text.cpp, not in the files named' \
    'harness/include/harness/text.hpp: harness::Text::operator= is defined in harness/core/text.cpp, not in the files named' \
    'harness/include/harness/text.hpp: harness::Text::~Text is defined in harness/core/text.cpp, not in the files named' \
    'harness/include/harness/text.hpp: harness::operator<< is defined in harness/core/text.cpp, not in the files named' \
    'harness/include/harness/text.hpp: names harness/core/value_text.cpp, which defines none of its functions'
restore text.hpp

# One of two files left out, and a file that does not exist.
set_bodies output.hpp 'harness/platform/capture/routing.cpp, harness/platform/gone.cpp'
refused "a Bodies line missing a file and naming one that does not exist" \
    'harness/include/harness/output.hpp: names harness/platform/gone.cpp, which does not exist' \
    'harness/include/harness/output.hpp: harness::at_worker_exit is defined in harness/platform/worker_thread.cpp, not in the files named'
restore output.hpp

# One file too many: a reader would open it for nothing.
set_bodies run_context.hpp 'harness/core/run_context.cpp, harness/core/text.cpp'
refused "a Bodies line naming a file too many" \
    'harness/include/harness/run_context.hpp: names harness/core/text.cpp, which defines none of its functions'
restore run_context.hpp

# A header without the line, and a declaration no library defines.
sed -i '/^\/\/ Bodies: /d' "$public/main.hpp"
printf '#pragma once\n\n// Planted.\n//\n// Bodies: none\n\nnamespace harness::detail {\nclass Planted {\n  public:\n    void missing(int value = 0) const;\n};\n}  // namespace harness::detail\n' \
    >"$public/planted.hpp"
refused "a header without a Bodies line and a declaration defined nowhere" \
    'harness/include/harness/main.hpp: no "Bodies:" line in the first comment' \
    'harness/include/harness/planted.hpp: harness::detail::Planted::missing is defined in no harness library, not in the files named'
restore main.hpp

# What a header defines itself or that is no function is not asked for: a
# template, an inline function, defaulted and deleted members, a pointer to
# a function, a variable initialised by a call, a friend class, a concept.
cat >"$public/planted.hpp" <<'HEADER'
#pragma once

// Planted.
//
// Bodies: none

namespace harness {
template <class T>
void later(T value);
inline void here();
template <class T>
concept countable = requires(const T& value) {
    static_cast<long>(value.count());
};
struct Planted {
    Planted() = default;
    Planted(const Planted&) = delete;
    virtual void pure() = 0;
    void (*callback)(int);
    int (&reference)(int);
    int number = compute(1);
    friend class Other;
    static constexpr int twice(int value) { return 2 * value; }
};
void here() {}
}  // namespace harness
HEADER
"$check" "$work/src" "$build_dir" >/dev/null

echo "check-bodies catches a Bodies line naming the wrong, a missing, a nonexistent or an extra file, a missing line and a declaration defined nowhere"
