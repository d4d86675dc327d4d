#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace harness {

// Whether an option takes a value.
enum class OptionArity { Flag, Value };

// How often an option may be given.
enum class OptionOccurrence { Once, Many };

// One row of the option table. Empty names, hints and descriptions stand for
// "none". Description lines are separated by "\n".
struct OptionSpec {
    std::string_view short_name;
    std::string_view long_name;
    std::string_view value_hint;
    std::string_view description;
    OptionArity arity = OptionArity::Flag;
    OptionOccurrence occurrence = OptionOccurrence::Once;
    bool hidden = false;  // accepted, but not shown in help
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

}  // namespace harness
