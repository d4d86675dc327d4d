// The JUnit document is well-formed XML 1.0 whatever the names, messages and
// captured bytes hold, and a real parser (xmllint, from libxml2) reads back
// from it the texts that went in.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "harness/report/junit_report_writer.hpp"
#include "harness/report/xml_text.hpp"
#include "report/capture_sink.hpp"

namespace harness {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// The status stays -1 unless the child ran and exited normally, so a missing temporary file, a
// failed popen and a death by signal all look like failure to the callers.
struct ChildResult {
    int status = -1;
    std::string output;
};

// Runs `command` with standard input read from a temporary file holding
// `input`; returns the exit status and what it printed.
ChildResult run_with_input(const std::string& command, const std::string& input) {
    char path[] = "/tmp/junit_document_XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return {};
    // Checks that the whole input was written. After a short write the command is not started,
    // since a truncated document would be judged in place of the real one.
    const bool written =
        ::write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    ::close(fd);
    ChildResult result;
    if (written) {
        // The command goes to the shell as it is, so callers quote their own arguments. The
        // parser's complaints are merged into the output and can be shown when a check fails.
        const std::string full = command + " < " + path + " 2>&1";
        if (FILE* child = ::popen(full.c_str(), "r")) {
            char buffer[512];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, child)) > 0;) {
                result.output.append(buffer, got);
            }
            const int status = ::pclose(child);
            // The shell reports a program it cannot find as exit status 127, so a missing xmllint
            // gives a nonzero status and not an error of its own.
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    ::unlink(path);
    return result;
}

bool well_formed(const std::string& document, std::string* complaint = nullptr) {
    const ChildResult result = run_with_input("xmllint --noout -", document);
    if (complaint)
        *complaint = result.output;
    return result.status == 0;
}

// The string value of an XPath expression over the document, as the parser
// reads it.
std::optional<std::string> xpath_string(const std::string& document, const std::string& path) {
    // The expression stands in single quotes for the shell, so it must not contain any itself.
    ChildResult result = run_with_input("xmllint --xpath '" + path + "' -", document);
    // An empty optional keeps a failed query apart from an empty value; compared with a string it
    // is never equal, so the expectation fails.
    if (result.status != 0)
        return std::nullopt;
    // Takes off one line feed at most, the one that ends the printout. Further line feeds belong
    // to the value and stay.
    if (result.output.ends_with('\n'))
        result.output.pop_back();
    return result.output;
}

// What the parser reads from captured output: carriage returns stay inside
// the CDATA sections as they are, and XML's line-end handling reads each of
// them as a line feed; the line feeds themselves come from &#xA;.
std::string carriage_returns_as_line_feeds(std::string text) {
    // For "a\r\nb" the document holds a carriage return inside a section and then &#xA;, so the
    // parser reads two line feeds. The pair is not merged into one because no raw line feed
    // follows the carriage return.
    for (char& c : text) {
        if (c == '\r')
            c = '\n';
    }
    return text;
}

// Besides broken bytes, these texts imitate the markup the writer itself produces, such as section
// ends, empty sections and closing tags.
std::vector<std::string> nasty_texts() {
    std::vector<std::string> texts = {
        "plain",
        "quote \" apostrophe ' amp & lt < gt >",
        "]]>",
        "a]]>b]]]>>c",
        "<?xml version=\"1.0\"?>",
        "<![CDATA[\nprinted section\n]]>",
        "<![CDATA[]]>",
        "</system-out></testcase><injected/>",
        "line\nfeed\n\n\nmany",
        "\n",
        "crlf\r\nlone cr\rend\r",
        "tab\tand\x0B vertical",
        "controls \x01\x02\x08\x0C\x1B\x1F\x7F",
        "nul \0 inside"s,
        "invalid \xFF\xFE \xC0\xAF \xE2\x82 \xED\xA0\x80 \xF4\x90\x80\x80",
        "noncharacters \xEF\xBF\xBE \xEF\xBF\xBF and \xEF\xBF\xBD",
        "caf\xC3\xA9 \xF0\x9F\x98\x80 \xC2\x85",
        "&amp; &#x0; &#1;",
        "ends with <",
        "]",
        "]]",
        "<",
    };
    std::string every_byte;
    for (int byte = 0; byte < 256; ++byte)
        every_byte.push_back(static_cast<char>(byte));
    texts.push_back(every_byte);
    return texts;
}

// Builds one document with the text in every place a case can bring it: both parts of split names,
// the failure message and the captured output. An empty result means that a writer call failed.
std::string document_for(const std::string& text) {
    CapturedFd out;
    JunitReportWriter writer{ReportSink::plain(out.fd())};
    RunState state;
    state.show_output = true;
    TestCaseDescriptor named;
    named.name = text;
    named.kind = CaseKind::Integration;
    TestCaseDescriptor unit;
    unit.name = text + "::leaf";
    unit.kind = CaseKind::Unit;
    TestCaseDescriptor doc;
    doc.name = text + " - " + text;
    doc.kind = CaseKind::Doc;
    BenchSummary bench;
    bench.sum = 12.5;
    bench.median = 1;
    // The order matters to the XPath queries below. The ignored case has no element, so the
    // document holds five: message failure, pass, failure, time limit and benchmark.
    const std::vector<std::pair<TestCaseDescriptor, CaseOutcome>> results = {
        {named, CaseOutcome::failed_with_message(text)},
        {named, CaseOutcome::passed()},
        {unit, CaseOutcome::failed()},
        {unit, CaseOutcome::time_limit_exceeded()},
        {doc, CaseOutcome::ignored()},
        {doc, CaseOutcome::benchmarked(bench)},
    };
    if (!writer.on_run_start(results.size(), std::nullopt).ok())
        return {};
    for (const auto& [desc, outcome] : results) {
        if (!writer.on_case_result(desc, outcome, 1500ns, text, state).ok())
            return {};
    }
    state.total = results.size();
    // The three failures are the one with a message, the plain one and the time limit.
    state.failed = 3;
    state.ignored = 1;
    if (!writer.on_run_finish(state).ok())
        return {};
    return out.contents();
}

TEST(JunitWellFormed, CheckerRejectsBrokenDocuments) {
    // This has to be an ASSERT. Without xmllint every call returns false, and the rejections below
    // would all pass without anything having been parsed.
    ASSERT_TRUE(well_formed("<a/>")) << "xmllint must be installed (libxml2-utils)";
    EXPECT_FALSE(well_formed("<a x=\"\"\"/>"));
    EXPECT_FALSE(well_formed("<a>\x01</a>"));
    EXPECT_FALSE(well_formed("<a>\xFF</a>"));
    // The section ends at the first "]]>", so the following </a> closes the root element and the
    // remaining text stands outside it.
    EXPECT_FALSE(well_formed("<a><![CDATA[x]]></a>]]></a>"));
    EXPECT_FALSE(well_formed("<a>&</a>"));
}

TEST(JunitWellFormed, EveryDocumentParsesAndReadsBack) {
    for (const std::string& text : nasty_texts()) {
        const std::string document = document_for(text);
        ASSERT_FALSE(document.empty());
        // The single raw line feed is the last byte; those in the texts are written as &#xA;.
        EXPECT_EQ(document.find('\n'), document.size() - 1) << text;

        std::string complaint;
        ASSERT_TRUE(well_formed(document, &complaint)) << text << "\n" << complaint << document;

        // The expected values start from the text after its replacements, because bytes and
        // characters that XML cannot hold do not survive the trip.
        const std::string safe = xml_safe_text(text);
        EXPECT_EQ(xpath_string(document, "string(//testcase[2]/@name)"), safe) << text;
        // Attributes need no carriage return mapping: there the character is written as &#xD;,
        // which the parser gives back unchanged.
        EXPECT_EQ(xpath_string(document, "string(//testcase[1]/failure/@message)"), safe) << text;
        EXPECT_EQ(xpath_string(document, "string(//testcase[1]/system-out)"),
                  carriage_returns_as_line_feeds(safe))
            << text;
        EXPECT_EQ(xpath_string(document, "count(//testcase)"), "5") << text;
    }
}

}  // namespace
}  // namespace harness
