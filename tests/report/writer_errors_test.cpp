// Every writer hands a failed write back to the driver unchanged.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>

#include "harness/report/json_report_writer.hpp"
#include "harness/report/junit_report_writer.hpp"
#include "harness/report/pretty_report_writer.hpp"
#include "harness/report/terse_report_writer.hpp"

namespace harness {
namespace {

using WriterFactory = std::function<std::unique_ptr<ReportWriter>(ReportSink)>;

// All writers are used through the ReportWriter interface, so the same two calls serve for each
// format. A new format joins the check by adding a factory to the list.
TEST(WriterErrors, FailedWritesAreReturnedUnchanged) {
    const WriterFactory factories[] = {
        [](ReportSink sink) {
            return std::make_unique<PrettyReportWriter>(std::move(sink),
                                                        ConsoleLayout{.use_colour = false,
                                                                      .name_width = 0,
                                                                      .multithreaded = false,
                                                                      .timing = std::nullopt});
        },
        [](ReportSink sink) {
            return std::make_unique<TerseReportWriter>(std::move(sink),
                                                       ConsoleLayout{.use_colour = false,
                                                                     .name_width = 0,
                                                                     .multithreaded = false,
                                                                     .timing = std::nullopt});
        },
        [](ReportSink sink) { return std::make_unique<JsonReportWriter>(std::move(sink)); },
        [](ReportSink sink) { return std::make_unique<JunitReportWriter>(std::move(sink)); },
    };
    // Each writer gets its own pipe, so no result depends on the writer before it.
    for (const WriterFactory& make : factories) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::close(fds[1]);
        // The read end of a pipe refuses writes with EBADF.
        const auto writer = make(ReportSink::plain(fds[0]));
        // The very first write must already report the error, not leave it for the end of the run.
        const auto started = writer->on_run_start(1, std::nullopt);
        ASSERT_FALSE(started.ok());
        // Compares the whole error and not just its kind, so a writer that replaced the system's
        // code with a general one would fail.
        EXPECT_EQ(started.error(), IoError::from_os(EBADF));
        const RunState state;
        // Called on the same writer after the failed start: finishing must report its own failed
        // write, even for a run without results.
        const auto finished = writer->on_run_finish(state);
        ASSERT_FALSE(finished.ok());
        EXPECT_EQ(finished.error(), IoError::from_os(EBADF));
        ::close(fds[0]);
    }
}

}  // namespace
}  // namespace harness
