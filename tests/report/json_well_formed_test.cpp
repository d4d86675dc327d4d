// Every line the JSON writer produces parses as one JSON object, whatever the
// names, messages and captured bytes hold. A real parser (Python's json
// module, strict about control characters, UTF-8 and non-finite numbers)
// checks the lines in a child process.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "harness/report/json_report_writer.hpp"
#include "report/capture_sink.hpp"

namespace harness {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Prints one verdict line per line of standard input: "ok" when it is one
// JSON object, otherwise "bad" with the line and the parser's complaint.
constexpr const char* kValidator =
    "import json,sys\n"
    "def no_constant(name): raise ValueError('non-finite number ' + name)\n"
    "for raw in sys.stdin.buffer.read().split(b'\\n')[:-1]:\n"
    "    try:\n"
    "        value = json.loads(raw.decode('utf-8'), parse_constant=no_constant)\n"
    "        assert isinstance(value, dict), 'not an object'\n"
    "        print('ok')\n"
    "    except Exception as error:\n"
    "        print('bad', repr(raw), error)\n";

// Writes `text` to a new temporary file and returns its path.
std::string temporary_file(const std::string& text) {
    // mkstemp writes the chosen name over the six X's, so the path has to be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/json_lines_XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return {};
    // A short write counts as a failure. A file cut off half way would yield verdicts on a
    // different text than the caller's, so the caller gets an empty path instead.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written ? path : "";
}

// The validator's verdicts, one per line of `input`; empty when the child
// could not run.
std::vector<std::string> json_line_verdicts(const std::string& input) {
    // The program needs a file of its own because the child's standard input is already taken by
    // the lines under test.
    const std::string script = temporary_file(kValidator);
    const std::string lines = temporary_file(input);
    std::vector<std::string> verdicts;
    if (!script.empty() && !lines.empty()) {
        const std::string command = "python3 " + script + " < " + lines + " 2>&1";
        if (FILE* child = ::popen(command.c_str(), "r")) {
            std::string output;
            char buffer[512];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, child)) > 0;) {
                output.append(buffer, got);
            }
            const int status = ::pclose(child);
            // Verdicts are taken over only after a normal exit with status 0. If python3 is
            // missing, the shell exits with 127, the list stays empty and the size checks in the
            // tests fail, so a run that checked nothing cannot pass.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                // Here `at` is the start of a line. For "ok\nok\n" it takes the values 0 and 3,
                // then 6, which is the size and ends the loop. This depends on the last line
                // having its line feed, which Python's print writes.
                for (std::size_t at = 0; at < output.size(); at = output.find('\n', at) + 1) {
                    verdicts.push_back(output.substr(at, output.find('\n', at) - at));
                }
            }
        }
    }
    if (!script.empty())
        ::unlink(script.c_str());
    if (!lines.empty())
        ::unlink(lines.c_str());
    return verdicts;
}

// Mixes JSON syntax, control characters, broken UTF-8 and valid multi-byte text. The `s` suffix on
// the NUL entry keeps the bytes after the NUL; as a plain literal the string would end there.
std::vector<std::string> nasty_texts() {
    std::vector<std::string> texts = {
        "",
        "plain",
        "quote \" backslash \\ slash /",
        "line\nfeed\r\ncrlf\ttab",
        "nul \0 inside"s,
        "\x01\x02\x1F\x7F",
        "\\u0000 \\",
        "\xFF\xFE invalid",
        "truncated \xE2\x82",
        "surrogate \xED\xA0\x80",
        "overlong \xC0\xAF",
        "\xF4\x90\x80\x80 beyond",
        "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8",
        "}\" , \"type\": \"fake",
        "trailing backslash \\",
    };
    // In ascending order no byte from 0x80 up is part of a valid UTF-8 sequence: 0xC2, for
    // example, is followed by 0xC3, which is not a continuation byte.
    std::string every_byte;
    for (int byte = 0; byte < 256; ++byte)
        every_byte.push_back(static_cast<char>(byte));
    texts.push_back(every_byte);
    return texts;
}

TEST(JsonWellFormed, ValidatorRejectsBrokenLines) {
    // The first line must pass. The others break one rule each: a raw tab inside a string, a byte
    // that is not UTF-8, an unknown escape, NaN, and an array where an object is required.
    const std::vector<std::string> verdicts = json_line_verdicts(
        "{ \"a\": 1 }\n"
        "{ \"a\": \"x\ty\" }\n"
        "{ \"a\": \"\xFF\" }\n"
        "{ \"a\": \"\\x\" }\n"
        "{ \"a\": NaN }\n"
        "[1]\n");
    ASSERT_EQ(verdicts.size(), 6u);
    EXPECT_EQ(verdicts[0], "ok");
    for (std::size_t i = 1; i < verdicts.size(); ++i) {
        EXPECT_TRUE(verdicts[i].starts_with("bad")) << i << ": " << verdicts[i];
    }
}

TEST(JsonWellFormed, EveryLineParsesWhateverTheTextsHold) {
    CapturedFd out;
    JsonReportWriter writer{ReportSink::plain(out.fd())};
    RunState state;
    state.show_output = true;
    // The failure with a message is missing from this list because it has to carry the current
    // text, so the loop below builds it separately.
    const std::vector<CaseOutcome> outcomes = {
        CaseOutcome::passed(),
        CaseOutcome::failed(),
        CaseOutcome::time_limit_exceeded(),
        CaseOutcome::ignored(),
        CaseOutcome::benchmarked(BenchSummary{1, 2, 3, 4, 5, 6}),
    };
    ASSERT_TRUE(writer.on_discovery_start().ok());
    ASSERT_TRUE(writer.on_run_start(3, 7).ok());
    // Each text is the name, ignore message, source path, failure message and captured output at
    // once, so one pass covers all these fields in every event that carries them.
    for (const std::string& text : nasty_texts()) {
        TestCaseDescriptor desc;
        desc.name = text;
        desc.ignore_message = text;
        desc.source_path = text;
        ASSERT_TRUE(writer.on_case_discovered(desc, "test").ok());
        ASSERT_TRUE(writer.on_case_start(desc).ok());
        ASSERT_TRUE(writer.on_case_timeout(desc).ok());
        ASSERT_TRUE(
            writer.on_case_result(desc, CaseOutcome::failed_with_message(text), 1ns, text, state)
                .ok());
        for (const CaseOutcome& outcome : outcomes) {
            ASSERT_TRUE(writer.on_case_result(desc, outcome, 3s, text, state).ok());
        }
    }
    state.run_duration = 12345ns;
    ASSERT_TRUE(writer.on_run_finish(state).ok());
    ASSERT_TRUE(writer.on_discovery_finish(ListingState{}).ok());

    const std::string lines = out.contents();
    const std::vector<std::string> verdicts = json_line_verdicts(lines);
    // Comparing with the number of line feeds shows that the child judged every line. A line feed
    // leaking unescaped out of a text would split an object in two, and the halves would come back
    // as "bad".
    ASSERT_EQ(verdicts.size(),
              static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')));
    for (const std::string& verdict : verdicts)
        EXPECT_EQ(verdict, "ok");
}

}  // namespace
}  // namespace harness
