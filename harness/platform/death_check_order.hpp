#pragma once

// The order a death check hands the fresh process it starts: which case to
// run, and at which of that case's death checks to run the statement. It
// travels in one environment setting (kDeathCheckOrderVar); its presence
// makes the process that fresh one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "harness/platform/environment_names.hpp"

namespace harness {

// The default of kDeathCheckTimeoutVar.
inline constexpr std::uint64_t kDefaultDeathCheckTimeoutSeconds = 60;

// Where the fresh process finds the pipe on which it tells its parent how
// far it came (DeathCheckReport).
inline constexpr int kDeathCheckReportFd = 3;

struct DeathCheckOrder {
    // The full name of the case to run.
    std::string case_name;
    // Which death check of the case runs its statement: the n-th the case
    // reaches, counted from 0, and where it stands ("file:line").
    std::uint64_t ordinal = 0;
    std::string site;
    // The seed of the parent's run.
    std::uint64_t run_seed = 0;

    friend bool operator==(const DeathCheckOrder&, const DeathCheckOrder&) = default;
};

// The order as the environment setting's value, and back (nothing when the
// text is not one).
std::string death_check_order_text(const DeathCheckOrder& order);
std::optional<DeathCheckOrder> parse_death_check_order(std::string_view text);

// This process's order, read from the environment once; nothing in any
// process but a death check's.
const std::optional<DeathCheckOrder>& death_check_order();

// What the fresh process tells its parent, one byte each.
enum class DeathCheckReport : char {
    Reached = 'S',   // the statement starts
    Returned = 'R',  // the statement returned
    Threw = 'T',     // the statement ended by an exception
    Lost = 'M',      // the case reached another death check in its place
};
void report_to_death_check_parent(DeathCheckReport report) noexcept;

// Turns off core dumps for this process; a death check's process ends
// abnormally on purpose.
void disable_core_dumps() noexcept;

}  // namespace harness
