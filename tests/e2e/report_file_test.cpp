// End-to-end checks that the JUnit report named by XML_OUTPUT_FILE is never
// seen incomplete: a run that ends early (a crash, exit() in a case, a
// signal, a closed standard output) leaves no file or a well-formed one, and
// no stray temporary file; and that the log file and the report may not be
// the same file.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/process.hpp"
#include "e2e/scratch.hpp"

namespace {

using e2e::ScratchDir;

const std::string kFixtureDir = HARNESS_FIXTURE_DIR;
const std::string kFixture = kFixtureDir + "/fixture_report_file";

void write_file(const std::string& path, const std::string& text) {
    std::ofstream{path} << text;
}

bool well_formed_xml(const std::string& path) {
    const e2e::Finished lint = e2e::run({"/usr/bin/xmllint", "xmllint", {"--noout", path}, {}});
    return lint.status == 0;
}

// Runs the fixture's case `name` after the passing case, its JUnit report
// going to report.xml in the scratch folder, where an old report lies.
e2e::Finished run_with_report(const ScratchDir& dir, const std::string& name,
                              bool close_stdout = false) {
    write_file(dir.file("report.xml"), "<stale/>\n");
    e2e::Launch launch{kFixture,
                       "fixture_report_file",
                       {"--test-threads", "1", "a_passes", name},
                       {"XML_OUTPUT_FILE=" + dir.file("report.xml")}};
    launch.close_stdout = close_stdout;
    launch.timeout_seconds = 120;
    return e2e::run(launch);
}

TEST(ReportFile, ARunThatEndsEarlyLeavesNoReport) {
    struct Row {
        const char* what;
        const char* case_name;
        bool close_stdout;
    };
    const Row rows[] = {
        {"crash", "crashes", false},
        {"exit() in a case", "exits", false},
        {"closed standard output", "a_passes", true},
    };
    for (const Row& row : rows) {
        ScratchDir dir;
        const e2e::Finished finished = run_with_report(dir, row.case_name, row.close_stdout);
        EXPECT_FALSE(finished.timed_out) << row.what;
        // No fragment and no old report: a reader finds nothing.
        EXPECT_EQ(dir.names(), std::vector<std::string>{}) << row.what << "\n" << finished.err;
    }
}

TEST(ReportFile, SigtermLeavesNoReport) {
    ScratchDir dir;
    write_file(dir.file("report.xml"), "<stale/>\n");
    const std::string ready = dir.path() + "-ready";
    // The shell stops the suite once its waiting case has begun.
    const std::string script =
        "\"$0\" --test-threads 1 a_passes waits_to_be_stopped & pid=$!\n"
        "while [ ! -e \"$READY_FILE\" ]; do sleep 0.05; done\n"
        "kill -TERM $pid\n"
        "wait $pid\n";
    e2e::Launch launch{
        "/bin/sh",
        "sh",
        {"-c", script, kFixture},
        {"PATH=/usr/bin:/bin", "READY_FILE=" + ready, "XML_OUTPUT_FILE=" + dir.file("report.xml")}};
    launch.timeout_seconds = 120;
    const e2e::Finished finished = e2e::run(launch);
    std::filesystem::remove(ready);
    EXPECT_FALSE(finished.timed_out);
    EXPECT_EQ(finished.status, 128 + SIGTERM) << finished.err;
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

TEST(ReportFile, AFinishedRunLeavesOnlyTheWellFormedReport) {
    ScratchDir dir;
    const e2e::Finished finished = run_with_report(dir, "a_passes");
    EXPECT_EQ(finished.status, 0) << finished.err;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"report.xml"});
    EXPECT_TRUE(well_formed_xml(dir.file("report.xml")));
    EXPECT_NE(e2e::read_file(dir.file("report.xml")).find("a_passes"), std::string::npos);
    // Created like any file the process makes: mode 0666 less the umask the
    // test runs the child with (the inherited one).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat status {};
    ASSERT_EQ(::stat(dir.file("report.xml").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

TEST(ReportFile, TheLogFileMayNotBeTheReport) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    write_file(dir.file("existing"), "");
    ASSERT_EQ(::link(dir.file("existing").c_str(), dir.file("hard-link").c_str()), 0);
    std::filesystem::create_symlink(dir.file("existing"), dir.file("soft-link"));
    struct Row {
        std::string log;
        std::string report;
    };
    const Row rows[] = {
        {dir.file("same"), dir.file("same")},
        {dir.file("same"), dir.path() + "/sub/../same"},
        {dir.file("same"), dir.path() + "/./same"},
        {dir.file("existing"), dir.file("hard-link")},
        {dir.file("soft-link"), dir.file("existing")},
    };
    for (const Row& row : rows) {
        e2e::Launch launch{kFixture,
                           "fixture_report_file",
                           {"--logfile", row.log, "a_passes"},
                           {"XML_OUTPUT_FILE=" + row.report}};
        const e2e::Finished finished = e2e::run(launch);
        EXPECT_EQ(finished.status, 101) << row.log << " " << row.report;
        EXPECT_EQ(finished.out, "") << row.report;
        EXPECT_EQ(finished.err,
                  "warning: `--logfile` is deprecated"
                  "error: the log file (--logfile " +
                      row.log + ") and the JUnit report (XML_OUTPUT_FILE=" + row.report +
                      ") are the same file\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("same"))) << row.report;
        EXPECT_EQ(e2e::read_file(dir.file("existing")), "") << row.report;
    }
    // Different files are fine.
    const e2e::Finished apart = e2e::run({kFixture,
                                          "fixture_report_file",
                                          {"--logfile", dir.file("log"), "a_passes"},
                                          {"XML_OUTPUT_FILE=" + dir.file("report.xml")}});
    EXPECT_EQ(apart.status, 0) << apart.err;
    EXPECT_TRUE(well_formed_xml(dir.file("report.xml")));
    EXPECT_EQ(e2e::read_file(dir.file("log")), "ok a_passes\n");
}

}  // namespace
