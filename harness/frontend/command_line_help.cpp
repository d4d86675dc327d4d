/*
 * Builds the help screen and writes it to standard output. print_help sends the string that
 * help_text assembles: a usage line, one block per visible option in table order, then a fixed
 * body text. option_block lays out one row, with names and value hint on the left, and takes the
 * right-hand text from fill_description, which breaks the table's description into words and
 * refills them. Widths are counted in bytes, so columns line up for one-byte characters. Nothing
 * is kept between calls.
 */
#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "harness/frontend/command_line.hpp"
#include "harness/frontend/option_table.hpp"
#include "harness/platform/output_file.hpp"

namespace harness {

namespace {

// Option names and hints take the first 24 columns; descriptions fill the
// next 54.
constexpr std::size_t kDescriptionColumn = 24;
// With the indent of 24, a full description line ends at column 78. Only a single word longer than
// 54 bytes makes a description line run past that.
constexpr std::size_t kDescriptionWidth = 54;

// Appended as it stands, without going through fill_description, so the line breaks and
// indentation written here are the ones the user sees.
constexpr std::string_view kHelpBody =
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n"
    "    `HARNESS_CASE(name)`   - Declares a case: a function that takes no\n"
    "                             arguments and returns harness::CaseResult.\n"
    "    `HARNESS_BENCH(name)`  - Declares a benchmark: a function that takes one\n"
    "                             argument, the harness::Bencher that drives it.\n"
    "    `harness::should_fail` - Declares that a case passes only if it ends in\n"
    "                             a fatal failure; an optional text must occur in\n"
    "                             the failure message.\n"
    "    `harness::ignore`      - Declares a case that is not run by default.\n"
    "                             Running with --ignored or --include-ignored will run\n"
    "                             these tests.\n";

bool is_space(char c) {
    // Plain comparisons do not depend on the locale and accept a negative char, which std::isspace
    // does not. No byte of a multi-byte UTF-8 character matches, so such characters stay whole.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    // The index runs one past the last byte so that a word ending the line is closed too. In "a
    // b" the word "a" is taken at index 1, the second space only moves start to 3, and "b" is
    // taken at index 4.
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || is_space(line[i])) {
            if (i > start)
                words.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return words;
}

// The description as printed lines: each source line's words filled greedily
// into lines of at most kDescriptionWidth bytes; a longer word stands alone.
std::vector<std::string> fill_description(std::string_view description) {
    std::vector<std::string> printed;
    std::string_view rest = trim(description);
    while (true) {
        const std::size_t newline = rest.find('\n');
        // Without a further newline, find gives npos and substr takes all that remains; the same
        // npos ends the loop below.
        std::string_view line = rest.substr(0, newline);
        if (line.ends_with('\r'))
            line.remove_suffix(1);

        std::string current;
        for (const std::string_view word : split_words(line)) {
            // The extra 1 is the joining space: after 50 bytes a word of 3 makes 54 and still
            // fits, while a word of 4 starts a new line.
            if (!current.empty() && current.size() + 1 + word.size() <= kDescriptionWidth) {
                current += ' ';
                current += word;
                continue;
            }
            if (!current.empty())
                printed.push_back(std::move(current));
            current = std::string{word};
        }
        // Emptying the line before the next source line is read keeps words from joining across a
        // "\n", so each value explained under --color starts on its own line.
        if (!current.empty())
            printed.push_back(std::move(current));

        if (newline == std::string_view::npos)
            break;
        rest.remove_prefix(newline + 1);
    }
    return printed;
}

std::string option_block(const OptionSpec& option, bool table_has_short_names) {
    std::string row = "    ";
    if (!option.short_name.empty()) {
        row += '-';
        row += option.short_name;
        row += option.long_name.empty() ? " " : ", ";
    } else if (table_has_short_names) {
        // As wide as "-h, ", so that long names start in the same column with or without a short
        // name.
        row += "    ";
    }
    if (!option.long_name.empty()) {
        row += "--";
        row += option.long_name;
        row += ' ';
    }
    if (option.arity == OptionArity::Value)
        row += option.value_hint;

    const std::string indent(kDescriptionColumn, ' ');
    // The -Z row is 23 bytes long with its hint and gets one space of padding. The
    // --force-run-in-process row is 31 bytes, so its description starts on the next line. A row of
    // exactly 24 also breaks, as no gap would be left.
    if (row.size() < kDescriptionColumn) {
        row.resize(kDescriptionColumn, ' ');
    } else {
        row += '\n';
        row += indent;
    }

    const std::vector<std::string> lines = fill_description(option.description);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The first line continues the current row, which already stands at the description column
        // on either path above.
        if (i > 0) {
            row += '\n';
            row += indent;
        }
        row += lines[i];
    }
    return row;
}

}  // namespace

std::string help_text(std::string_view program_name) {
    std::string text = "Usage: ";
    text += program_name;
    text += " [OPTIONS] [FILTERS...]";
    text += "\n\nOptions:\n";

    const auto table = option_table();
    bool has_short_names = false;
    // Needs its own pass before any block is built: rows ahead of the first short name, such as
    // --include-ignored, must be indented for it as well.
    for (const OptionSpec& option : table)
        has_short_names |= !option.short_name.empty();

    bool first = true;
    for (const OptionSpec& option : table) {
        if (option.hidden)
            continue;
        // The separator goes before each block but the first, so a hidden row leaves no empty line
        // behind.
        if (!first)
            text += '\n';
        first = false;
        text += option_block(option, has_short_names);
    }
    text += "\n";

    text += "\n\n";
    text += kHelpBody;
    return text;
}

IoResult<> print_help(std::string_view program_name) {
    return write_all(STDOUT_FILENO, help_text(program_name));
}

}  // namespace harness
