#!/usr/bin/env bash
# The README check must accept the README's markers and must reject a code
# block without a marker (naming its line and saying what to add), a marker
# with an unknown role, and a README that no longer shows a required example.
# (The blocks themselves are built and run by scripts/check-readme in CI.)
# shellcheck disable=SC2016  # the backquotes in single quotes are fences
set -euo pipefail
source_dir="$1"
check="$source_dir/scripts/check-readme"

"$check" --markers-only "$source_dir/README.md" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect_failure() {
    local readme=$1 pattern=$2
    if "$check" --markers-only "$readme" 2>"$work/err"; then
        echo "$readme was accepted" >&2
        exit 1
    fi
    grep -qF -- "$pattern" "$work/err" || {
        echo "expected '$pattern' in:" >&2
        cat "$work/err" >&2
        exit 1
    }
}

# A block added without a marker, on line 3 of a copy.
{
    printf 'intro\n\n```cpp\nint x;\n```\n'
    cat "$source_dir/README.md"
} >"$work/unmarked.md"
expect_failure "$work/unmarked.md" "unmarked.md:3: this code block (cpp) has no check marker"
grep -qF '<!-- readme-check: ROLE [ARGUMENT] -->' "$work/err"

# A marker a blank line above its block counts; an unknown role does not.
{
    printf '<!-- readme-check: compile -->\n\n```sh\ntrue\n```\n'
    cat "$source_dir/README.md"
} >"$work/unknown.md"
expect_failure "$work/unknown.md" "unknown.md:3: unknown check role 'compile'"

# An illustration must say why it is not run.
{
    printf '<!-- readme-check: illustration -->\n```\nsample\n```\n'
    cat "$source_dir/README.md"
} >"$work/reasonless.md"
expect_failure "$work/reasonless.md" "reasonless.md:2: the role 'illustration' needs an argument"

# Turning the installed-package commands into an illustration drops them
# from the check, which must not go unnoticed.
sed 's/<!-- readme-check: install -->/<!-- readme-check: illustration not run -->/' \
    "$source_dir/README.md" >"$work/no-install.md"
expect_failure "$work/no-install.md" "no block has the role 'install'"
echo "check-readme finds unmarked blocks, unknown roles and missing examples"
