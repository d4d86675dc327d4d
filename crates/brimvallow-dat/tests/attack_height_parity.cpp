// Parity checks: brimvallow-dat's attack heights against the ace reference.
//
// Every comparison is a static assertion, so a mismatch fails the build and
// the shared case body has nothing left to compare when it runs. Each case is
// one line with its name at column 4; the registry records those positions.
// clang-format off
#include <cstddef>
#include <string_view>
#include "ace/attack_height.hpp"
#include "brimvallow/dat/attack_height.hpp"
#include "harness/registration.hpp"
namespace dat = brimvallow::dat;
using CR = harness::CaseResult;
namespace {

// Library enumerators beside the reference enumerators they stand for.
struct HeightPair { dat::AttackHeight library; ace::AttackHeight reference; };

constexpr HeightPair kHeightPairs[] = {
    {dat::AttackHeight::Low, ace::AttackHeight::LOW},
    {dat::AttackHeight::Mid, ace::AttackHeight::MID},
    {dat::AttackHeight::High, ace::AttackHeight::HIGH},
    {dat::AttackHeight::Overhead, ace::AttackHeight::OVERHEAD},
    {dat::AttackHeight::Unblockable, ace::AttackHeight::UNBLOCKABLE},
};

constexpr bool enum_values_match() {
    for (const HeightPair& pair : kHeightPairs) {
        if (static_cast<int>(pair.library) != static_cast<int>(pair.reference)) return false;
    }
    return true;
}

// The shared body: the static assertions above and below settled every check.
CR parity_checks() { return CR::success(); }

static_assert(std::size(kHeightPairs) == dat::kAttackHeightCount, "attack height parity: enumerator count differs from ace");
static_assert(static_cast<std::size_t>(ace::ATTACK_HEIGHT_COUNT) == dat::kAttackHeightCount, "attack height parity: ace count differs");
static_assert(enum_values_match(), "attack height parity: enumerator values differ from ace");
CR attack_height_matches_ace_enum() { return parity_checks(); }

constexpr bool labels_match() {
    for (const HeightPair& pair : kHeightPairs) {
        const auto reference = ace::ATTACK_HEIGHT_LABELS[static_cast<int>(pair.reference)];
        if (dat::label_of(pair.library) != std::string_view{reference}) return false;
    }
    return true;
}

static_assert(dat::kAttackHeightLabels.size() == static_cast<std::size_t>(ace::ATTACK_HEIGHT_COUNT), "attack height parity: label count differs from ace");
static_assert(labels_match(), "attack height parity: labels differ from ace");
CR attack_height_label_table_matches_ace() { return parity_checks(); }

}  // namespace
// clang-format on

namespace {

// Where the build recorded this file, relative to the workspace root.
constexpr const char* kSourcePath = BRIMVALLOW_SUITE_SOURCE_PATH;

harness::TestCase registered_case(const char* name, std::size_t line, std::size_t col,
                                  CR (*body)()) {
    harness::TestCaseDescriptor desc;
    desc.name = name;
    desc.source_path = kSourcePath;
    desc.start_line = line;
    desc.start_col = col;
    desc.end_line = line;
    desc.end_col = col + std::string_view{name}.size();
    desc.kind = harness::CaseKind::Integration;
    return harness::TestCase{std::move(desc), harness::CaseBody{body}};
}

const harness::TestCase kLabelTableCase = registered_case(
    "attack_height_label_table_matches_ace", 52, 4, &attack_height_label_table_matches_ace);
const harness::TestCase kEnumCase =
    registered_case("attack_height_matches_ace_enum", 40, 4, &attack_height_matches_ace_enum);

// Ordered by name.
const harness::TestCase* const kRegistry[] = {&kLabelTableCase, &kEnumCase};

}  // namespace

int main() {
    harness::harness_main(kRegistry);
    return 0;
}
