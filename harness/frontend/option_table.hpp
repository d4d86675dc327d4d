#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "harness/core/run_options.hpp"

namespace harness {

// Whether an option takes a value.
enum class OptionArity { Flag, Value };

// How often an option may be given.
enum class OptionOccurrence { Once, Many };

// Whether something the command line names (an option, a value of
// --format) is refused unless "-Z unstable-options" opened the unstable
// switch, and by which word the refusal calls it:
// The "NAME" flag|option|format is only accepted on the nightly compiler
// with -Z unstable-options
enum class Unstable { No, Flag, Option, Format };

// One row of the option table. Empty names, hints and descriptions, and a
// null variable, stand for "none". Description lines are separated by "\n".
struct OptionSpec {
    std::string_view short_name{};
    std::string_view long_name{};
    std::string_view value_hint{};
    std::string_view description{};
    OptionArity arity = OptionArity::Flag;
    OptionOccurrence occurrence = OptionOccurrence::Once;
    bool hidden = false;  // accepted, but not shown in help
    Unstable unstable = Unstable::No;
    // The environment variable the option's rule reads: its value stands in
    // for the option when the option is not given, or, for -Z, it must be
    // present for the option to be accepted. The time-limit variables that
    // --report-time and --ensure-time read are one per case kind and named
    // in their descriptions.
    const char* environment = nullptr;
};

// The rows of the option table, in help order; the value is the row index.
enum class OptionId : std::size_t {
    IncludeIgnored,
    Ignored,
    ForceRunInProcess,
    ExcludeShouldPanic,
    Test,
    Bench,
    List,
    FailFast,
    Help,
    Logfile,
    NoCapture,
    TestThreads,
    Skip,
    Quiet,
    Exact,
    Color,
    Format,
    ShowOutput,
    Unstable,
    ReportTime,
    EnsureTime,
    Shuffle,
    ShuffleSeed,
    NoCaptureDeprecated,
};

// Every option the command line accepts, indexed by OptionId.
std::span<const OptionSpec> option_table();

// The row of an option.
const OptionSpec& option_spec(OptionId id);

// The name errors use for an option: its long name, or its short name when
// it has none.
std::string_view option_display_name(const OptionSpec& row);

// The refusal of an unstable option or value given without the unstable
// switch; `unstable` is not Unstable::No.
std::string unstable_refusal(Unstable unstable, std::string_view name);

// One value of --format.
struct FormatChoice {
    std::string_view name;
    ReportFormat format;
    Unstable unstable = Unstable::No;
};

// The values --format accepts, in the order its description lists them.
std::span<const FormatChoice> format_choices();

}  // namespace harness
