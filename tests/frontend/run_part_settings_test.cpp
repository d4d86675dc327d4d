#include "harness/frontend/run_part_settings.hpp"

#include <gtest/gtest.h>

namespace harness {
namespace {

// The report's layout and the scheduler follow one thread-count rule: a run
// whose cases overlap is laid out for overlapping cases, and nothing else is.
TEST(RunPartSettings, ReportLayoutAndSchedulerAgreeOnTheThreadCount) {
    const struct {
        std::size_t thread_count;
        bool concurrent;
    } cases[] = {{0, false}, {1, false}, {2, true}, {64, true}};
    for (const auto& c : cases) {
        RunSettings settings;
        settings.thread_count = c.thread_count;
        settings.worker_stack_size = 12345;
        settings.use_colour = true;
        settings.options.timing = TimingOptions{};
        settings.options.timing->ensure_time = true;

        const SchedulerSettings scheduling = scheduler_settings(settings);
        EXPECT_EQ(scheduling.thread_count, c.thread_count);
        EXPECT_EQ(scheduling.worker.stack_size, 12345u);
        EXPECT_EQ(scheduling.warning_time, kLongRunningWarning);
        EXPECT_EQ(runs_concurrently(scheduling.thread_count), c.concurrent);

        const ConsoleLayout layout = console_layout(settings, 17);
        EXPECT_EQ(layout.multithreaded, c.concurrent) << c.thread_count;
        EXPECT_TRUE(layout.use_colour);
        EXPECT_EQ(layout.name_width, 17u);
        EXPECT_EQ(layout.timing, settings.options.timing);
    }
}

}  // namespace
}  // namespace harness
