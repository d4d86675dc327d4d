// Colours end to end: the sequences come from the terminal database, and
// only where the colour decision and the loaded description allow them.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "e2e/golden.hpp"
#include "e2e/process.hpp"

namespace {

const std::string kSuite = HARNESS_SUITE_EXE;

// What the system's own terminfo tools say the capability is, as an oracle.
std::string tput(const std::string& term, const std::string& capability) {
    // The shell splits this text into words, so "setaf 2" reaches tput as a capability and its
    // parameter. Both arguments must therefore be plain text that needs no quoting.
    const std::string command = "TERM=" + term + " tput " + capability;
    // With pclose as the deleter, the stream is closed and the command waited for on every way
    // out. unique_ptr does not call its deleter for a null pointer, so a failed popen simply gives
    // an empty string.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[256];
    std::size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        out.append(buffer, n);
    return out;
}

e2e::Finished run_suite(std::vector<std::string> args, std::vector<std::string> env) {
    return e2e::run({kSuite, "attack_height_parity", std::move(args), std::move(env)});
}

TEST(Colour, AlwaysWithAnInstalledTerminalUsesTheDatabaseSequences) {
    const std::string green = tput("xterm-256color", "setaf 2");
    const std::string reset = tput("xterm-256color", "sgr0");
    // If tput were missing or did not know the terminal, both strings would be empty and the
    // expected report below would turn into the uncoloured one.
    ASSERT_FALSE(green.empty());
    ASSERT_FALSE(reset.empty());
    // One test thread keeps the two result lines in a fixed order, which the comparison of the
    // whole report needs.
    const e2e::Finished finished =
        run_suite({"--color", "always", "--test-threads", "1"}, {"TERM=xterm-256color"});
    EXPECT_EQ(finished.status, 0);
    const std::string ok = green + "ok" + reset;
    EXPECT_EQ(
        e2e::normalise_times(finished.out),
        "\nrunning 2 tests\n"
        "test attack_height_label_table_matches_ace ... " +
            ok +
            "\n"
            "test attack_height_matches_ace_enum ... " +
            ok +
            "\n"
            "\ntest result: " +
            ok +
            ". 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in X.XXs\n\n");
}

TEST(Colour, NoSequencesWithoutTermNeverOrInListings) {
    // The first two rows leave TERM out, which must win over "always" and over MSYSCON. The last
    // two name a usable terminal and ask for colour, so the listing alone has to keep the
    // sequences away.
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> runs = {
        {{"--color", "always"}, {}},
        {{"--color", "always"}, {"MSYSCON=mintty.exe"}},
        {{"--color", "never"}, {"TERM=xterm-256color"}},
        {{"--color", "auto"}, {"TERM=xterm-256color"}},  // standard output is a pipe
        {{"--color", "always", "--list"}, {"TERM=xterm-256color"}},
        {{"--color", "always", "-q", "--list"}, {"TERM=xterm-256color"}},
    };
    for (const auto& [args, env] : runs) {
        const e2e::Finished finished = run_suite(args, env);
        EXPECT_EQ(finished.status, 0);
        EXPECT_EQ(finished.out.find('\x1b'), std::string::npos) << finished.out;
    }
}

TEST(Colour, MinttyFallbackWhenTheTerminalIsUnknown) {
    // The expected bytes are spelled out below because tput has no description to read for this
    // terminal.
    const e2e::Finished finished =
        run_suite({"--color", "always", "--test-threads", "1"},
                  {"TERM=no-such-terminal", "MSYSCON=mintty.exe", "TERMINFO_DIRS=/nonexistent"});
    EXPECT_EQ(finished.status, 0);
    EXPECT_NE(finished.out.find("... \x1b[32mok\x1b[0m\n"), std::string::npos) << finished.out;
}

TEST(Colour, TerseAndFailuresUseTheirColours) {
    const std::string red = tput("xterm-256color", "setaf 1");
    const std::string yellow = tput("xterm-256color", "setaf 3");
    const std::string reset = tput("xterm-256color", "sgr0");
    const e2e::Finished finished = e2e::run(
        {std::string{HARNESS_FIXTURE_DIR} + "/fixture_outcomes",
         "fixture_outcomes",
         {"--color", "always", "--test-threads", "1", "-q", "ignored_plain", "fails_by_returning"},
         {"TERM=xterm-256color"}});
    EXPECT_EQ(finished.status, 101);
    // The sequences enclose the word FAILED alone; the name and the dashes before it stay
    // uncoloured.
    EXPECT_NE(finished.out.find("fails_by_returning --- " + red + "FAILED" + reset + "\n"),
              std::string::npos)
        << finished.out;
    EXPECT_NE(finished.out.find(yellow + "i" + reset), std::string::npos) << finished.out;
}

}  // namespace
