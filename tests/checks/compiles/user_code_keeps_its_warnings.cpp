// Must build with -Wno-return-type -Werror: the user's functions that fall
// off their end, each after a different kind of declaration, keep the
// file's own setting for -Wreturn-type.
#include "harness/harness.hpp"

int after_a_case(int a) {
    if (a > 0)
        return 1;
}

HARNESS_CASE(plain) {}

int after_a_plain_case(int a) {
    if (a > 0)
        return 1;
}

HARNESS_SUITE(suite) {
    HARNESS_CASE("named") {}
}

int after_a_suite(int a) {
    if (a > 0)
        return 1;
}

struct Fixture {};
HARNESS_FIXTURE_CASE(Fixture, fixture_case) {}

int after_a_fixture_case(int a) {
    if (a > 0)
        return 1;
}

const int kRows[] = {1, 2};
HARNESS_TABLE_CASE(table, kRows, row) {}

int after_a_table_case(int a) {
    if (a > 0)
        return 1;
}

HARNESS_TYPED_CASE(typed, (int, long)) {}

int after_a_typed_case(int a) {
    if (a > 0)
        return 1;
}

HARNESS_SUITE_CASE(suite, one_line) {}
HARNESS_NAMED_CASE(tag, "older spelling") {}
HARNESS_BENCH(bench) {}

int after_the_rest(int a) {
    if (a > 0)
        return 1;
}
