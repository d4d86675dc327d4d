// A suite's JSON listing as the runner reads it, from scripts that stand in
// for suites and print what a suite's own code may add to its listing:
// lines that are no event are passed over, and no such line can add a case
// or take one away unseen.

#include "harness/runner/suite_listing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "runner/report_file_support.hpp"

namespace harness::runner {
namespace {

constexpr const char* kStart = R"({ "type": "suite", "event": "discovery" })";

std::string discovered(const std::string& name) {
    return R"({ "type": "test", "event": "discovered", "name": ")" + name +
           R"(", "ignore": false, "ignore_message": "", "source_path": "t.cpp", "start_line": 3, )"
           R"("start_col": 1, "end_line": 3, "end_col": 9 })";
}

std::string completed(int total) {
    return R"({ "type": "suite", "event": "completed", "tests": )" + std::to_string(total) +
           R"(, "benchmarks": 0, "total": )" + std::to_string(total) + R"(, "ignored": 0 })";
}

// The names a script suite printing `lines` (each ended by a line feed
// unless `last` is given, which ends the output as it is) lists, or the
// runner's reason for refusing its listing.
std::string listed(const std::vector<std::string>& lines, const std::string& last = "") {
    test::ScratchDir dir;
    std::string body;
    for (const std::string& line : lines)
        body += line + "\n";
    body += last;
    test::write_file(dir.file("listing"), body);
    const std::string suite = dir.file("suite");
    test::write_file(suite, "#!/bin/sh\ncat '" + dir.file("listing") + "'\n");
    ::chmod(suite.c_str(), 0755);
    auto started = start_listing(suite, {}, {});
    if (!started)
        return "cannot start";
    auto cases = finish_listing(std::move(started).value());
    if (!cases)
        return "refused: " + cases.error();
    std::string names;
    for (const ListedCase& one : cases.value())
        names += one.name + ";";
    return names;
}

TEST(SuiteListing, LinesThatAreNoEventArePassedOver) {
    EXPECT_EQ(listed({"plugin loaded", kStart, discovered("a"), "  a line between", discovered("b"),
                      completed(2), "plugin unloaded"}),
              "a;b;");
    EXPECT_EQ(listed({kStart, discovered("a"), completed(1)}, "a last line without its end"), "a;");
}

TEST(SuiteListing, NoLineThatIsNoEventAddsOrHidesACase) {
    struct Row {
        std::vector<std::string> lines;
        std::string last;
        std::string listed;
    };
    const std::string mismatch = "refused: its listing's count does not match the cases it listed";
    const std::vector<Row> rows = {
        // Output printed into the middle of a case's line hides that line.
        {{kStart, "noise" + discovered("a"), discovered("b"), completed(2)}, "", mismatch},
        {{kStart, discovered("a").substr(0, 30), "noise", discovered("b"), completed(2)},
         "",
         mismatch},
        // A line that only looks like a case's is counted against the total.
        {{kStart, discovered("a"), discovered("spoofed"), completed(1)}, "", mismatch},
        // Events where the listing has none to give are refused as before.
        {{discovered("a"), kStart, completed(0)},
         "",
         "refused: its listing holds an event out of place: " + discovered("a")},
        {{kStart, completed(0), discovered("late")},
         "",
         "refused: its listing holds an event out of place: " + discovered("late")},
        {{kStart, discovered("a")},
         completed(1),
         "refused: its listing ends in the middle of a line"},
        {{"plugin loaded", kStart, discovered("a")}, "", "refused: its listing did not finish"},
        {{"plugin loaded"}, "", "refused: its listing did not finish"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(listed(row.lines, row.last), row.listed) << row.listed;
}

}  // namespace
}  // namespace harness::runner
