/*
 * Tests how command line arguments and environment variables together become run options, an error
 * or printed help. Most tests walk a table: each row sets the environment through a scoped guard,
 * parses, and compares the whole answer, so an unexpected change in any compared option shows up
 * as well. The tables also pin the order of the parser's steps, by combining several mistakes and
 * expecting the message of the earliest one. The environment is shared by the whole process, so
 * the fixture clears the variables first and each test sets only what it needs. The last tests
 * call the time limit reader directly.
 */
#include "harness/frontend/command_line.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "frontend/command_line_env_guard.hpp"
#include "harness/execution/sharding.hpp"
#include "harness/frontend/option_table.hpp"

namespace harness {
namespace {

using testing::ScopedEnv;

// Passed as the first argument of a parse, and expected again in the printed help text.
constexpr const char* kProgram = "attack_height_parity";

// Every setting the command line reads, cleared so the host cannot leak in.
class CommandLineTest : public ::testing::Test {
  protected:
    // These members are built before each test body and destroyed after it, so the host's values
    // come back even when an assertion ends the test early. A guard declared inside a test for the
    // same variable finds it unset and leaves it unset again when it goes out of scope.
    ScopedEnv bootstrap_{kBootstrapVar, std::nullopt};
    ScopedEnv no_capture_{kNoCaptureVar, std::nullopt};
    ScopedEnv shuffle_{kShuffleVar, std::nullopt};
    ScopedEnv shuffle_seed_{kShuffleSeedVar, std::nullopt};
    ScopedEnv unit_time_{kUnitTimeVar, std::nullopt};
    ScopedEnv integration_time_{kIntegrationTimeVar, std::nullopt};
    ScopedEnv doc_time_{kDocTimeVar, std::nullopt};
    ScopedEnv total_shards_{kTotalShardsVar, std::nullopt};
    ScopedEnv shard_index_{kShardIndexVar, std::nullopt};
    ScopedEnv shard_status_{kShardStatusFileVar, std::nullopt};
    ScopedEnv xml_output_{kXmlOutputFileVar, std::nullopt};
};

// Puts the program name in front, so tests list only the arguments after it. The list is taken by
// value because it is changed here.
ParseAnswer parse(std::vector<std::string> args) {
    args.insert(args.begin(), kProgram);
    return parse_run_options(args);
}

// Parses while capturing both standard streams, which tests then inspect.
struct CapturedParse {
    ParseAnswer answer;
    std::string out;
    std::string err;
};

// Both captures end right after the parse and before any assertion, so GoogleTest's own failure
// output is not swallowed. GoogleTest allows one capture per stream at a time, so calls to this
// function must not nest.
CapturedParse parse_captured(std::vector<std::string> args) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ParseAnswer answer = parse(std::move(args));
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    return {std::move(answer), std::move(out), std::move(err)};
}

// The brackets make empty arguments and stray spaces visible in a failure message: {"--skip", ""}
// is shown as "[--skip] [] ".
std::string describe(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args)
        text += "[" + arg + "] ";
    return text;
}

// Fits only the options that the gate calls a "flag". The message for --shuffle-seed says "option"
// instead and is written out in the table.
std::string nightly_flag(std::string_view flag) {
    return "The \"" + std::string{flag} +
           "\" flag is only accepted on the nightly compiler with -Z unstable-options";
}

// A list holding just the program name and a completely empty list both give the defaults.
TEST_F(CommandLineTest, NoArgumentsGiveEveryDefault) {
    EXPECT_EQ(parse({}), ParseAnswer{RunOptions{}});
    const std::vector<std::string> nothing;
    EXPECT_EQ(parse_run_options(nothing), ParseAnswer{RunOptions{}});

    // The comparisons above would still pass if a default changed, because both sides would change
    // together. The values are therefore checked one by one.
    const RunOptions defaults;
    EXPECT_FALSE(defaults.list);
    EXPECT_TRUE(defaults.run_tests);
    EXPECT_EQ(defaults.format, ReportFormat::Pretty);
    EXPECT_EQ(defaults.color, ColorMode::Auto);
    EXPECT_EQ(defaults.ignored_mode, IgnoredMode::No);
    EXPECT_FALSE(defaults.test_threads.has_value());
    EXPECT_FALSE(defaults.shuffle_seed.has_value());
    EXPECT_FALSE(defaults.timing.has_value());
}

// One rejected command line. The message is compared whole, so any change in the parser's wording
// needs a change here.
struct ErrorCase {
    std::vector<std::string> args;
    bool bootstrap;  // the unstable switch can be opened
    std::string message;
};

// Each row holds one command line that must fail. Rows with a single mistake pin the wording; rows
// with several pin which step speaks first. For example, "--help --bogus" reports the unknown
// option, so the whole line is tokenized before help is considered, and "--list --list --bogus"
// reports the unknown option rather than the repeated one.
TEST_F(CommandLineTest, RejectsBadCommandLinesWithExactMessages) {
    const std::string json_gated =
        "The \"json\" format is only accepted on the nightly compiler with -Z unstable-options";
    // Used for "two", a lone "+", a leading space, and "--list". The last shows that an option
    // needing a value takes the next argument even when it looks like an option itself.
    const std::string threads_digit =
        "argument for --test-threads must be a number > 0 (error: invalid digit found in string)";
    // The order the rows fix is: tokenizing, the unstable switch and flag gates, the conflict
    // between the ignored options, the thread count, the colour, and last the format. "--format
    // json --color maybe" therefore complains about the colour although json is gated too. The
    // gate on json belongs to the format step, which is why "--format json --shuffle" without the
    // switch names shuffle. Option names are matched in full, so "--lis" is unknown, and "--list="
    // fails because even an empty value counts as an argument.
    const std::vector<ErrorCase> cases{
        // Tokenizing.
        {{"--bogus"}, false, "Unrecognized option: 'bogus'"},
        {{"-x"}, false, "Unrecognized option: 'x'"},
        {{"-qx"}, false, "Unrecognized option: 'x'"},
        {{"-\xC3\xA9"}, false, "Unrecognized option: '\xC3\xA9'"},
        {{"--x=1"}, false, "Unrecognized option: 'x'"},
        {{"--=1"}, false, "Unrecognized option: ''"},
        {{"--lis"}, false, "Unrecognized option: 'lis'"},
        {{"--help", "--bogus"}, false, "Unrecognized option: 'bogus'"},
        {{"--list", "--list", "--bogus"}, false, "Unrecognized option: 'bogus'"},
        {{"--list=1"}, false, "Option 'list' does not take an argument"},
        {{"--list="}, false, "Option 'list' does not take an argument"},
        {{"--h=yes"}, false, "Option 'h' does not take an argument"},
        {{"--test-threads"}, false, "Argument to option 'test-threads' missing"},
        {{"-Z"}, false, "Argument to option 'Z' missing"},
        {{"--Z"}, false, "Argument to option 'Z' missing"},
        {{"--list", "--list"}, false, "Option 'list' given more than once"},
        {{"-h", "-h"}, false, "Option 'help' given more than once"},
        {{"-q", "--quiet"}, false, "Option 'quiet' given more than once"},
        {{"-Zunstable-options", "-Z", "unstable-options"}, true, "Option 'Z' given more than once"},
        {{"--color", "never", "--color=always"}, false, "Option 'color' given more than once"},
        // The unstable switch and the gate.
        {{"-Z", "unstable-options"},
         false,
         "the option `Z` is only accepted on the nightly compiler"},
        {{"-Z", "foo"}, true, "Unrecognized option to `Z`"},
        {{"-Zunstable"}, true, "Unrecognized option to `Z`"},
        {{"--format", "json"}, false, json_gated},
        {{"--format", "junit"},
         false,
         "The \"junit\" format is only accepted on the nightly compiler with -Z unstable-options"},
        {{"--force-run-in-process"}, false, nightly_flag("force-run-in-process")},
        {{"--exclude-should-panic"}, false, nightly_flag("exclude-should-panic")},
        {{"--fail-fast"}, false, nightly_flag("fail-fast")},
        {{"--report-time"}, false, nightly_flag("report-time")},
        {{"--ensure-time"}, false, nightly_flag("ensure-time")},
        {{"--shuffle"}, false, nightly_flag("shuffle")},
        {{"--shuffle-seed", "1"},
         false,
         "The \"shuffle-seed\" option is only accepted on the nightly compiler with -Z "
         "unstable-options"},
        // Gated flags are examined in a fixed order, whatever the command line order.
        {{"--ensure-time", "--fail-fast", "--force-run-in-process"},
         false,
         nightly_flag("force-run-in-process")},
        {{"--shuffle", "--report-time"}, false, nightly_flag("report-time")},
        {{"--format", "json", "--shuffle-seed", "1", "--shuffle"}, false, nightly_flag("shuffle")},
        // Values.
        {{"--shuffle-seed", "abc", "-Zunstable-options"},
         true,
         "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
        {{"-Zunstable-options", "--shuffle-seed="},
         true,
         "argument for --shuffle-seed must be a number (error: cannot parse integer from empty "
         "string)"},
        {{"-Zunstable-options", "--shuffle-seed", "18446744073709551616"},
         true,
         "argument for --shuffle-seed must be a number (error: number too large to fit in target "
         "type)"},
        {{"-Zunstable-options", "--shuffle-seed", "-1"},
         true,
         "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
        {{"--include-ignored", "--ignored"},
         false,
         "the options --include-ignored and --ignored are mutually exclusive"},
        {{"--test-threads", "0"}, false, "argument for --test-threads must not be 0"},
        {{"--test-threads", "+0"}, false, "argument for --test-threads must not be 0"},
        {{"--test-threads", "two"}, false, threads_digit},
        {{"--test-threads", "+"}, false, threads_digit},
        {{"--test-threads", " 2"}, false, threads_digit},
        {{"--test-threads", "--list"}, false, threads_digit},
        {{"--test-threads="},
         false,
         "argument for --test-threads must be a number > 0 (error: cannot parse integer from "
         "empty string)"},
        {{"--test-threads", "18446744073709551616"},
         false,
         "argument for --test-threads must be a number > 0 (error: number too large to fit in "
         "target type)"},
        {{"--color", "maybe"},
         false,
         "argument for --color must be auto, always, or never (was maybe)"},
        {{"--color", "Always"},
         false,
         "argument for --color must be auto, always, or never (was Always)"},
        {{"--format", "xml"},
         false,
         "argument for --format must be pretty, terse, json or junit (was xml)"},
        {{"-Zunstable-options", "--format", "JSON"},
         true,
         "argument for --format must be pretty, terse, json or junit (was JSON)"},
        // Validation order: the earlier step wins.
        {{"--color", "maybe", "--include-ignored", "--ignored"},
         false,
         "the options --include-ignored and --ignored are mutually exclusive"},
        {{"--format", "xml", "--test-threads", "0"},
         false,
         "argument for --test-threads must not be 0"},
        {{"--format", "xml", "--color", "maybe"},
         false,
         "argument for --color must be auto, always, or never (was maybe)"},
        {{"--format", "json", "--color", "maybe"},
         false,
         "argument for --color must be auto, always, or never (was maybe)"},
    };
    for (const ErrorCase& c : cases) {
        // Lives for one iteration, so a row that opens the switch cannot affect the next row.
        // nullopt removes the variable instead of setting it to an empty value.
        ScopedEnv bootstrap{kBootstrapVar,
                            c.bootstrap ? std::optional<std::string>{"1"} : std::nullopt};
        const CapturedParse result = parse_captured(c.args);
        EXPECT_EQ(result.answer, ParseAnswer{ParseError{c.message}}) << describe(c.args);
        // A rejected command line prints nothing; the message is only returned to the caller.
        EXPECT_EQ(result.out, "") << describe(c.args);
        EXPECT_EQ(result.err, "") << describe(c.args);
    }
}

// The table's unstable marks are the gate: each marked option alone is
// refused without the unstable switch, with the word its mark gives, and
// accepted with it; unmarked options are never refused.
TEST_F(CommandLineTest, TheOptionTableDecidesWhatTheUnstableSwitchGates) {
    const std::span<const OptionSpec> table = option_table();
    std::size_t gated = 0;
    for (std::size_t row = 0; row < table.size(); ++row) {
        const OptionSpec& option = table[row];
        // Z is the switch itself and its refusal has a different wording, while h prints the help
        // text instead of returning options.
        if (option.short_name == "Z" || option.short_name == "h")
            continue;
        // An option without a long name is spelled with one dash and its short name, the others
        // with two dashes and the long name.
        std::vector<std::string> args{option.long_name.empty()
                                          ? "-" + std::string{option.short_name}
                                          : "--" + std::string{option.long_name}};
        // "1" works as a seed and as a thread count but is not a colour, so color gets a valid
        // word. An unmarked option may still fail on its value, since below it only has to avoid
        // the gate's message.
        if (option.arity == OptionArity::Value)
            args.push_back(option.long_name == "color" ? "never" : "1");
        // The bootstrap variable is still unset here, because the guard that sets it is declared
        // further down and ends with each iteration. Moving that guard above this line would
        // change what the refusal is tested against.
        const ParseAnswer refused = parse(args);
        const auto* error = std::get_if<ParseError>(&refused);
        const bool is_refused =
            error != nullptr &&
            error->message.find("only accepted on the nightly compiler") != std::string::npos;
        if (option.unstable == Unstable::No) {
            EXPECT_FALSE(is_refused) << describe(args);
            continue;
        }
        ++gated;
        const std::string word = option.unstable == Unstable::Option ? "option" : "flag";
        EXPECT_EQ(refused,
                  ParseAnswer{ParseError{"The \"" + std::string{option.long_name} + "\" " + word +
                                         " is only accepted on the nightly compiler "
                                         "with -Z unstable-options"}})
            << describe(args);
        // An empty value is enough, as the variable only has to be present and valid text. The
        // switch itself comes from the -Z argument added next.
        ScopedEnv bootstrap{kBootstrapVar, ""};
        args.push_back("-Zunstable-options");
        EXPECT_TRUE(std::holds_alternative<RunOptions>(parse(args))) << describe(args);
    }
    // Without this count the loop would also pass if the table lost its marks. The seven are
    // force-run-in-process, exclude-should-panic, fail-fast, report-time, ensure-time, shuffle and
    // shuffle-seed; a newly gated option must raise the number.
    EXPECT_EQ(gated, 7u);

    // The variable stays set for both parses below, so the -Z argument is the only difference
    // between them.
    ScopedEnv bootstrap{kBootstrapVar, ""};
    for (const FormatChoice& choice : format_choices()) {
        const bool accepted_without_switch =
            std::holds_alternative<RunOptions>(parse({"--format", std::string{choice.name}}));
        EXPECT_EQ(accepted_without_switch, choice.unstable == Unstable::No) << choice.name;
        // The lambda is called on the spot to build the expected answer: the defaults with just
        // the format changed. This also shows that the switch leaves no trace in the options.
        EXPECT_EQ(parse({"--format", std::string{choice.name}, "-Zunstable-options"}), [&] {
            RunOptions options;
            options.format = choice.format;
            return ParseAnswer{options};
        }()) << choice.name;
    }
}

// One accepted command line. expect receives default options and changes just what the arguments
// should change, so a side effect on another compared option makes the row fail.
struct AcceptCase {
    std::vector<std::string> args;
    bool bootstrap;
    std::function<void(RunOptions&)> expect;  // changes the defaults into the expected value
};

TEST_F(CommandLineTest, AcceptsValidCommandLines) {
    // An explicit --format beats -q wherever both appear, so "-q --format pretty" ends up pretty.
    // In the cluster "-qZunstable-options", q is a flag and Z takes the rest of the word as its
    // value. Long spellings of the one-letter names work as well, as "--q" and
    // "--Z=unstable-options" show. "--nocapture" and "--no-capture" may appear together without
    // counting as a repeated option.
    const std::vector<AcceptCase> cases{
        {{"-q"}, false, [](RunOptions& o) { o.format = ReportFormat::Terse; }},
        {{"--quiet"}, false, [](RunOptions& o) { o.format = ReportFormat::Terse; }},
        {{"--q"}, false, [](RunOptions& o) { o.format = ReportFormat::Terse; }},
        {{"-q", "--format", "pretty"}, false, [](RunOptions&) {}},
        {{"--format=terse"}, false, [](RunOptions& o) { o.format = ReportFormat::Terse; }},
        {{"-Z", "unstable-options", "--format", "json"},
         true,
         [](RunOptions& o) { o.format = ReportFormat::Json; }},
        {{"-qZunstable-options", "--format=junit"},
         true,
         [](RunOptions& o) { o.format = ReportFormat::Junit; }},
        {{"--Z=unstable-options"}, true, [](RunOptions&) {}},
        {{"--", "--list"}, false, [](RunOptions& o) { o.filters = {"--list"}; }},
        {{"a", "--", "-b", "--", "--c"},
         false,
         [](RunOptions& o) {
             // The first "--" ends the options and is dropped. Everything after it becomes a
             // filter, including a second "--" and words that start with a dash.
             o.filters = {"a", "-b", "--", "--c"};
         }},
        {{"foo", "--exact", "", "-", "bar"},
         false,
         [](RunOptions& o) {
             // An empty argument and a lone dash are filters, not options, and an option may stand
             // between filters.
             o.filters = {"foo", "", "-", "bar"};
             o.filter_exact = true;
         }},
        {{"--skip", "a", "--skip=b", "--skip", "-c"},
         false,
         [](RunOptions& o) {
             // Unlike --color, --skip may be repeated, and its values keep their order. "-c" is
             // taken as a value because it directly follows an option that needs one.
             o.skip = {"a", "b", "-c"};
         }},
        {{"--list"}, false, [](RunOptions& o) { o.list = true; }},
        {{"--bench"},
         false,
         [](RunOptions& o) {
             // --bench alone turns the tests off; adding --test, as in the next row, keeps both
             // on.
             o.run_benchmarks = true;
             o.run_tests = false;
         }},
        {{"--bench", "--test"}, false, [](RunOptions& o) { o.run_benchmarks = true; }},
        {{"--test"}, false, [](RunOptions&) {}},
        {{"--include-ignored"}, false, [](RunOptions& o) { o.ignored_mode = IgnoredMode::Yes; }},
        {{"--ignored"}, false, [](RunOptions& o) { o.ignored_mode = IgnoredMode::Only; }},
        {{"--no-capture"}, false, [](RunOptions& o) { o.no_capture = true; }},
        {{"--nocapture"}, false, [](RunOptions& o) { o.no_capture = true; }},
        {{"--nocapture", "--no-capture"}, false, [](RunOptions& o) { o.no_capture = true; }},
        {{"--test-threads", "4"}, false, [](RunOptions& o) { o.test_threads = 4; }},
        {{"--test-threads=+1"}, false, [](RunOptions& o) { o.test_threads = 1; }},
        {{"--test-threads", "18446744073709551615"},
         false,
         [](RunOptions& o) { o.test_threads = SIZE_MAX; }},
        {{"--color", "always"}, false, [](RunOptions& o) { o.color = ColorMode::Always; }},
        {{"--color=never"}, false, [](RunOptions& o) { o.color = ColorMode::Never; }},
        {{"--color", "auto"}, false, [](RunOptions&) {}},
        {{"--show-output"}, false, [](RunOptions& o) { o.show_output = true; }},
        {{"-Zunstable-options", "--shuffle"}, true, [](RunOptions& o) { o.shuffle = true; }},
        {{"-Zunstable-options", "--shuffle-seed", "0"},
         true,
         [](RunOptions& o) { o.shuffle_seed = 0; }},
        {{"-Zunstable-options", "--shuffle-seed=+18446744073709551615"},
         true,
         [](RunOptions& o) { o.shuffle_seed = UINT64_MAX; }},
        {{"-Zunstable-options", "--force-run-in-process", "--exclude-should-panic", "--fail-fast"},
         true,
         [](RunOptions& o) {
             o.force_in_process = true;
             o.exclude_panic_expected = true;
             o.fail_fast = true;
         }},
        {{"-Zunstable-options", "--report-time"},
         true,
         [](RunOptions& o) { o.timing = TimingOptions{}; }},
        {{"-Zunstable-options", "--ensure-time"},
         true,
         [](RunOptions& o) {
             // --ensure-time switches time reporting on by itself, with the default limits, so
             // --report-time is not needed beside it.
             o.timing = TimingOptions{};
             o.timing->ensure_time = true;
         }},
        // The bootstrap marker alone opens nothing.
        {{"--list"}, true, [](RunOptions& o) { o.list = true; }},
    };
    for (const AcceptCase& c : cases) {
        ScopedEnv bootstrap{kBootstrapVar,
                            c.bootstrap ? std::optional<std::string>{"1"} : std::nullopt};
        // Built fresh for each row, so changes made by one row's function cannot carry over to the
        // next.
        RunOptions expected;
        c.expect(expected);
        const CapturedParse result = parse_captured(c.args);
        EXPECT_EQ(result.answer, ParseAnswer{expected}) << describe(c.args);
        EXPECT_EQ(result.out, "") << describe(c.args);
        EXPECT_EQ(result.err, "") << describe(c.args);
    }
}

TEST_F(CommandLineTest, HelpIsPrintedBeforeAnyValidation) {
    // The rows carry errors that would normally be reported: a bad format, a bad colour,
    // conflicting ignored options, a wrong -Z value and a gated flag. Help wins over all of them.
    // It does not win over tokenizing errors, which the rejection table covers with "--help
    // --bogus".
    const std::vector<std::vector<std::string>> help_lines{
        {"--help"},
        {"-h"},
        {"--h"},
        {"-qh"},
        {"--help", "--format", "xml"},
        {"--color", "maybe", "--help", "--include-ignored", "--ignored"},
        {"-h", "-Z", "foo", "--shuffle", "--logfile", "x.log"},
    };
    for (const auto& args : help_lines) {
        const CapturedParse result = parse_captured(args);
        EXPECT_EQ(result.answer, ParseAnswer{HelpPrinted{}}) << describe(args);
        EXPECT_EQ(result.out, help_text(kProgram)) << describe(args);
        // Standard error stays empty even for the row with --logfile, so the deprecation warning
        // is not printed before help.
        EXPECT_EQ(result.err, "") << describe(args);
    }
}

TEST_F(CommandLineTest, HelpUsesThePlaceholderNameWithoutArguments) {
    // Only reachable with a program name; the placeholder shows in help_text.
    EXPECT_TRUE(help_text("...").starts_with("Usage: ... [OPTIONS] [FILTERS...]\n\nOptions:\n"));
}

TEST_F(CommandLineTest, LogfileWarnsOnlyWhenEverythingElseIsValid) {
    // The option still takes effect: its path is stored in log_file while the warning goes to
    // standard error. The expected warning has no line break at its end.
    const CapturedParse valid = parse_captured({"--logfile", "x.log"});
    RunOptions expected;
    expected.log_file = "x.log";
    EXPECT_EQ(valid.answer, ParseAnswer{expected});
    EXPECT_EQ(valid.err, "warning: `--logfile` is deprecated");
    EXPECT_EQ(valid.out, "");

    // The warning is held back until validation has passed, so a rejected command line yields its
    // error alone.
    const CapturedParse invalid = parse_captured({"--logfile", "x.log", "--color", "maybe"});
    EXPECT_EQ(
        invalid.answer,
        ParseAnswer{ParseError{"argument for --color must be auto, always, or never (was maybe)"}});
    EXPECT_EQ(invalid.err, "");
}

TEST_F(CommandLineTest, BootstrapMarkerMustBeText) {
    const std::vector<std::string> args{"-Z", "unstable-options"};
    {
        // Empty text counts as present and opens the switch.
        ScopedEnv bootstrap{kBootstrapVar, ""};
        EXPECT_EQ(parse(args), ParseAnswer{RunOptions{}});
    }
    {
        // These bytes are not valid UTF-8, so the marker is treated as if it were not set and -Z
        // is refused.
        ScopedEnv bootstrap{kBootstrapVar, "\xff\xfe"};
        EXPECT_EQ(
            parse(args),
            ParseAnswer{ParseError{"the option `Z` is only accepted on the nightly compiler"}});
    }
}

// One environment setting and the yes or no it should give. A value of nullopt means the variable
// is unset, which differs from an empty one; unstable tells whether the -Z argument is passed.
struct EnvCase {
    std::optional<std::string> value;
    bool unstable;
    bool expected;
};

TEST_F(CommandLineTest, CaptureOffSettingAnyValueButZero) {
    // The value is compared as text, not as a number: "0" leaves capture on, while "00", "no" and
    // an empty value turn it off. Bytes that are not valid UTF-8 behave like an unset variable.
    const std::vector<EnvCase> cases{
        {std::nullopt, false, false}, {"0", false, false},
        {"1", false, true},           {"", false, true},
        {"no", false, true},          {"00", false, true},
        {"\xff", false, false},
    };
    for (const EnvCase& c : cases) {
        ScopedEnv setting{kNoCaptureVar, c.value};
        const ParseAnswer answer = parse({});
        // std::get throws when the answer holds an error instead, so this check must come first.
        ASSERT_TRUE(std::holds_alternative<RunOptions>(answer));
        EXPECT_EQ(std::get<RunOptions>(answer).no_capture, c.expected)
            << c.value.value_or("<unset>");
    }
}

TEST_F(CommandLineTest, ShuffleSettingIsReadOnlyWithTheUnstableSwitch) {
    ScopedEnv bootstrap{kBootstrapVar, "1"};
    // The first row has the bootstrap marker and the setting but no -Z argument, and the setting
    // is ignored. With the argument, the same rule as for capture applies: an empty value turns
    // shuffling on, "0" does not.
    const std::vector<EnvCase> cases{
        {"1", false, false}, {"1", true, true},           {"", true, true},
        {"0", true, false},  {std::nullopt, true, false},
    };
    for (const EnvCase& c : cases) {
        ScopedEnv setting{kShuffleVar, c.value};
        const ParseAnswer answer = c.unstable ? parse({"-Zunstable-options"}) : parse({});
        ASSERT_TRUE(std::holds_alternative<RunOptions>(answer));
        EXPECT_EQ(std::get<RunOptions>(answer).shuffle, c.expected)
            << c.value.value_or("<unset>") << " unstable=" << c.unstable;
    }
}

TEST_F(CommandLineTest, SeedSettingIsReadOnlyWithTheUnstableSwitchAndNoSeedOption) {
    ScopedEnv bootstrap{kBootstrapVar, "1"};
    {
        ScopedEnv seed{kShuffleSeedVar, "5"};
        EXPECT_EQ(std::get<RunOptions>(parse({})).shuffle_seed, std::nullopt);
        EXPECT_EQ(std::get<RunOptions>(parse({"-Zunstable-options"})).shuffle_seed, 5u);
        // A seed from the environment fills in shuffle_seed and leaves the separate shuffle option
        // false.
        EXPECT_FALSE(std::get<RunOptions>(parse({"-Zunstable-options"})).shuffle);
    }
    {
        // The setting accepts the same number form as the option: a leading plus, up to the 64-bit
        // maximum.
        ScopedEnv seed{kShuffleSeedVar, "+18446744073709551615"};
        EXPECT_EQ(std::get<RunOptions>(parse({"-Zunstable-options"})).shuffle_seed, UINT64_MAX);
    }
    {
        // The option wins; the setting is not even read.
        ScopedEnv seed{kShuffleSeedVar, "abc"};
        // "abc" would be an error if it were parsed, so getting 7 proves that the setting was
        // skipped.
        EXPECT_EQ(
            std::get<RunOptions>(parse({"-Zunstable-options", "--shuffle-seed", "7"})).shuffle_seed,
            7u);
        EXPECT_EQ(std::get<RunOptions>(parse({})).shuffle_seed, std::nullopt);
    }
}

// An environment error, reported through the fatal-failure report.
ParseAnswer setting_error(std::string message) {
    // The source tells this apart from a command line error with the same text; the rejection
    // table builds ParseError without it.
    return ParseError{std::move(message), SettingSource::Environment};
}

TEST_F(CommandLineTest, InvalidSeedSettingIsAnEnvironmentError) {
    ScopedEnv bootstrap{kBootstrapVar, "1"};
    // The message is shorter than the one for --shuffle-seed: it quotes the value but gives no
    // reason. 18446744073709551616 is one more than the 64-bit maximum.
    for (const std::string value : {"abc", "", "-1", "18446744073709551616"}) {
        ScopedEnv seed{kShuffleSeedVar, value};
        EXPECT_EQ(parse({"-Zunstable-options"}), setting_error("HARNESS_TEST_SHUFFLE_SEED is `" +
                                                               value + "`, should be a number."));
    }
}

TEST_F(CommandLineTest, TimeLimitSettingsAreReadOnlyWithTimeReporting) {
    ScopedEnv bootstrap{kBootstrapVar, "1"};
    ScopedEnv unit{kUnitTimeVar, "10,20"};
    ScopedEnv integration{kIntegrationTimeVar, "+30,30"};
    // The warn time of 500 is above the critical time of 100. The other two settings are valid, so
    // an error can only come from this one.
    ScopedEnv doc{kDocTimeVar, "500,100"};
    // Without time reporting the invalid doc setting is never looked at.
    EXPECT_EQ(parse({"-Zunstable-options"}), ParseAnswer{RunOptions{}});
    EXPECT_EQ(
        parse({"-Zunstable-options", "--report-time"}),
        setting_error("Test execution warn time should be less or equal to the critical time"));

    // Hides the invalid value without removing its guard. Guards are destroyed in reverse order,
    // so this one puts "500,100" back first and the earlier guard then leaves the variable unset.
    ScopedEnv valid_doc{kDocTimeVar, std::nullopt};
    const auto answer = parse({"-Zunstable-options", "--report-time"});
    ASSERT_TRUE(std::holds_alternative<RunOptions>(answer));
    // A reference into answer, so answer must stay alive while it is used. --report-time is what
    // gives timing a value; without it this dereference would be invalid.
    const TimingOptions& timing = *std::get<RunOptions>(answer).timing;
    using std::chrono::milliseconds;
    EXPECT_FALSE(timing.ensure_time);
    EXPECT_EQ(timing.unit_limit, (TimeLimit{milliseconds{10}, milliseconds{20}}));
    // Equal warn and critical times are accepted.
    EXPECT_EQ(timing.integration_limit, (TimeLimit{milliseconds{30}, milliseconds{30}}));
    // With its variable unset, the doc limit keeps its default of 500 and 1000 milliseconds.
    EXPECT_EQ(timing.doc_limit, (TimeLimit{milliseconds{500}, milliseconds{1000}}));
}

TEST_F(CommandLineTest, TimeLimitSettingsAreReadBeforeLaterErrors) {
    ScopedEnv bootstrap{kBootstrapVar, "1"};
    ScopedEnv unit{kUnitTimeVar, "x"};
    // Both the variable and the colour are wrong, and the variable is reported, so the time limits
    // are read before the colour is checked. The test also shows that --ensure-time makes the
    // parser read them.
    EXPECT_EQ(parse({"-Zunstable-options", "--ensure-time", "--color", "maybe"}),
              setting_error("Duration variable HARNESS_TEST_TIME_UNIT expected to have 2 numbers "
                            "separated by comma, but got x"));
}

TEST_F(CommandLineTest, ReadTimeLimitAcceptsTwoMillisecondCounts) {
    using std::chrono::milliseconds;
    // An expected nullopt is a successful read that found no limit, which is the result for an
    // unset variable and for bytes that are not valid UTF-8.
    const struct {
        std::optional<std::string> value;
        std::optional<TimeLimit> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"\xff,1", std::nullopt},
        {"10,20", TimeLimit{milliseconds{10}, milliseconds{20}}},
        {"+0,+0", TimeLimit{milliseconds{0}, milliseconds{0}}},
        {"7,7", TimeLimit{milliseconds{7}, milliseconds{7}}},
        // Beyond the duration type: saturates, and warn <= critical still holds.
        {"18446744073709551615,18446744073709551615",
         TimeLimit{milliseconds::max(), milliseconds::max()}},
    };
    for (const auto& c : cases) {
        ScopedEnv unit{kUnitTimeVar, c.value};
        const auto read = read_time_limit(kUnitTimeVar);
        // The streamed error() is evaluated only when the assertion fails, so it is not called on
        // a successful read.
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(read.value(), c.expected) << c.value.value_or("<unset>");
    }
}

TEST_F(CommandLineTest, ReadTimeLimitRejectsWithExactMessages) {
    // The value is split at the first comma, so "1,2,3" gives "1" and "2,3", and the second part
    // is rejected. With no comma at all the message asks for two numbers. Parts are not trimmed
    // and are checked left to right, so "x,y" names x. The maximum 64-bit number saturates, but
    // one more is an error.
    const struct {
        std::string value;
        std::string message;
    } cases[] = {
        {"500",
         "Duration variable HARNESS_TEST_TIME_UNIT expected to have 2 numbers separated by "
         "comma, but got 500"},
        {"",
         "Duration variable HARNESS_TEST_TIME_UNIT expected to have 2 numbers separated by "
         "comma, but got "},
        {"a,1",
         "Duration value in variable HARNESS_TEST_TIME_UNIT is expected to be a number, "
         "but got a"},
        {"x,y", "HARNESS_TEST_TIME_UNIT is expected to be a number, but got x"},
        {",5", "HARNESS_TEST_TIME_UNIT is expected to be a number, but got "},
        {"5,", "HARNESS_TEST_TIME_UNIT is expected to be a number, but got "},
        {"1,2,3", "HARNESS_TEST_TIME_UNIT is expected to be a number, but got 2,3"},
        {" 1,2", "HARNESS_TEST_TIME_UNIT is expected to be a number, but got  1"},
        {"-1,2", "HARNESS_TEST_TIME_UNIT is expected to be a number, but got -1"},
        {"1,18446744073709551616",
         "HARNESS_TEST_TIME_UNIT is expected to be a number, but got 18446744073709551616"},
        {"500,100", "Test execution warn time should be less or equal to the critical time"},
    };
    for (const auto& c : cases) {
        ScopedEnv unit{kUnitTimeVar, c.value};
        const auto read = read_time_limit(kUnitTimeVar);
        ASSERT_FALSE(read.ok()) << c.value;
        // Whole messages, except where the table gives the part after the name.
        const std::string& message = read.error();
        // Many rows leave out the common beginning to stay short. Both forms are full comparisons,
        // so extra text in the message still fails.
        EXPECT_TRUE(message == c.message || message == "Duration value in variable " + c.message)
            << c.value << ": " << message;
    }
}

}  // namespace
}  // namespace harness
