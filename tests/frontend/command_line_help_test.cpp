/*
 * Checks the page that help_text returns for a program name, first as a whole against a stored
 * file and then rule by rule: row layout, opening and closing text, hidden wording and repeated
 * setting names. The layout test passes the page through option_lines, which relies on lines_of to
 * split it, and then judges each row alone. No command line is parsed here and the tests share no
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/frontend/command_line.hpp"

namespace harness {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream{text};
    // getline drops the line break and gives no extra empty line for a final one, so "a\n\nb\n"
    // becomes "a", "" and "b".
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The option rows: the lines between "Options:" and the first empty line.
std::vector<std::string> option_lines(const std::string& help) {
    const std::vector<std::string> all = lines_of(help);
    std::vector<std::string> rows;
    bool inside = false;
    for (const std::string& line : all) {
        if (inside && line.empty())
            break;
        if (inside)
            rows.push_back(line);
        // Tested last, so the heading switches collection on for the next line and is not itself
        // taken as a row.
        if (line == "Options:")
            inside = true;
    }
    return rows;
}

TEST(HelpText, MatchesTheGoldenFileByteForByte) {
    std::ifstream file{HARNESS_TEST_DATA_DIR "/help.golden", std::ios::binary};
    ASSERT_TRUE(file) << "missing help.golden";
    std::ostringstream golden;
    golden << file.rdbuf();
    EXPECT_EQ(help_text("attack_height_parity"), golden.str());
}

TEST(HelpText, RendersTheDocumentedRowExamples) {
    const std::string help = help_text("attack_height_parity");
    // Descriptions start at column 24. "    -Z unstable-options" is 23 characters, so one space
    // still fits and the text stays on the same line; "        --include-ignored" is 25, so its
    // description moves to the next line.
    const std::string indent(24, ' ');
    const std::vector<std::string> examples{
        "\n        --ignored       Run only ignored tests\n",
        "\n    -h, --help          Display this message\n",
        "\n        --include-ignored \n" + indent + "Run ignored and not ignored tests\n",
        "\n        --test-threads n_threads\n" + indent +
            "Number of threads used for running tests in parallel\n",
        "\n        --no-capture    don't capture stdout/stderr of each task, allow\n" + indent +
            "printing directly\n",
        "\n    -Z unstable-options Enable nightly-only flags:\n" + indent +
            "unstable-options = Allow use of experimental features\n",
        "\n    -q, --quiet         Display one character per test instead of one line.\n" + indent +
            "Alias to --format=terse\n",
    };
    for (const std::string& example : examples) {
        EXPECT_NE(help.find(example), std::string::npos) << example;
    }
}

TEST(HelpText, StartsWithUsageAndEndsAfterTheAttributes) {
    const std::string help = help_text("prog");
    EXPECT_TRUE(help.starts_with("Usage: prog [OPTIONS] [FILTERS...]\n\nOptions:\n"));
    EXPECT_TRUE(help.ends_with("                             these tests.\n"));
    // Two empty lines separate the last option row from the body.
    EXPECT_NE(help.find("Not available for --format=terse\n"), std::string::npos);
    EXPECT_NE(help.find("with SEED\n\n\nThe FILTER string"), std::string::npos);
}

TEST(HelpText, HidesTheDeprecatedCaptureFlag) {
    const std::string help = help_text("prog");
    EXPECT_EQ(help.find("--nocapture"), std::string::npos);
    EXPECT_EQ(help.find("Deprecated"), std::string::npos);
}

TEST(HelpText, NamesTheTimeLimitSettings) {
    const std::string help = help_text("prog");
    for (const char* setting : {kUnitTimeVar, kIntegrationTimeVar, kDocTimeVar}) {
        const std::string quoted = std::string{"`"} + setting + "`";
        // Once for --report-time, once for --ensure-time.
        const std::size_t first = help.find(quoted);
        // Must stop the test on failure: npos + 1 wraps to 0, and the second search would then
        // start again from the top.
        ASSERT_NE(first, std::string::npos) << setting;
        EXPECT_NE(help.find(quoted, first + 1), std::string::npos) << setting;
    }
}

TEST(HelpText, OptionRowsStayWithinTheirColumns) {
    const std::vector<std::string> rows = option_lines(help_text("attack_height_parity"));
    // Keeps the loop below from passing on an empty or cut-off table.
    ASSERT_GT(rows.size(), 23u);
    for (const std::string& row : rows) {
        EXPECT_LE(row.size(), 24u + 54u) << row;
        // Every row is an option head (four spaces and a dash) or a
        // description line at column 24.
        const bool head = row.starts_with("    -") || row.starts_with("        --");
        const bool continuation =
            row.starts_with(std::string(24, ' ')) && row.size() > 24 && row[24] != ' ';
        EXPECT_TRUE(head || continuation) << row;
        // Only description lines are held to this, because a head such as "--include-ignored "
        // does end in a space.
        EXPECT_FALSE(continuation && row.ends_with(" ")) << row;
        // The search starts at column 24 to skip the padding before it; for a shorter row find
        // returns npos and the check passes.
        EXPECT_EQ(row.find("  ", 24), std::string::npos) << "white space not collapsed: " << row;
    }
}

}  // namespace
}  // namespace harness
