/*
 * Copies the run's settings into the separate structures that the scheduler and the console
 * writers take.
 */
#include "harness/frontend/run_part_settings.hpp"

namespace harness {

SchedulerSettings scheduler_settings(const RunSettings& settings) {
    SchedulerSettings scheduling;
    scheduling.thread_count = settings.thread_count;
    scheduling.worker.stack_size = settings.worker_stack_size;
    return scheduling;
}

ConsoleLayout console_layout(const RunSettings& settings, std::size_t name_width) {
    // The multithreaded flag is derived, not copied: runs_concurrently decides it from the thread
    // count.
    return ConsoleLayout{
        .use_colour = settings.use_colour,
        .name_width = name_width,
        .multithreaded = runs_concurrently(settings.thread_count),
        .timing = settings.options.timing,
    };
}

}  // namespace harness
