// Measures what whole runs cost at scale, each run in a child process of its
// own (this program started again with the mode in RUN_SCALE_MODE, since
// the harness reads the arguments itself; standard output sent to
// /dev/null):
// - 100,000 trivial passing cases: wall time, peak RSS, and peak RSS per case
//   beyond the RSS of a run of a single trivial case;
// - one case that prints 1 GiB through std::cout: peak RSS when it passes
//   (nothing shows its output) and when it fails (the report writes it).
// Figures depend on the machine; the RSS per byte printed is the ratio that
// matters (about 1 means no copy of the captured output).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "harness/registration.hpp"

namespace {

constexpr std::size_t kManyCases = 100'000;
constexpr std::size_t kGiB = std::size_t{1} << 30;

harness::CaseResult print_one_gib() {
    const std::string chunk(1 << 20, 'x');
    for (std::size_t written = 0; written < kGiB; written += chunk.size())
        std::cout << chunk;
    return harness::CaseResult::success();
}

int run_suite(std::size_t count, harness::CaseBody body) {
    std::vector<harness::TestCase> cases(count);
    std::vector<const harness::TestCase*> registry;
    registry.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        cases[i].descriptor.name = "case_" + std::to_string(1'000'000 + i);
        cases[i].body = body;
        registry.push_back(&cases[i]);
    }
    harness::harness_main(registry);
    return 0;
}

struct Measured {
    double wall_seconds = 0;
    long peak_rss_kib = 0;
    int status = -1;
};

Measured measure(const char* self, const char* mode) {
    std::fflush(stdout);  // the child must not write the parent's buffer
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        char* argv[] = {const_cast<char*>(self), nullptr};
        if (std::freopen("/dev/null", "w", stdout) == nullptr ||
            ::setenv("RUN_SCALE_MODE", mode, 1) != 0)
            ::_exit(120);
        ::execv(self, argv);
        ::_exit(121);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    Measured measured;
    measured.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured.peak_rss_kib = usage.ru_maxrss;
    measured.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return measured;
}

}  // namespace

int main() {
    const char* mode_setting = std::getenv("RUN_SCALE_MODE");
    const std::string_view mode = mode_setting != nullptr ? mode_setting : "";
    if (mode == "--many")
        return run_suite(kManyCases, [] { return harness::CaseResult::success(); });
    if (mode == "--one")
        return run_suite(1, [] { return harness::CaseResult::success(); });
    if (mode == "--gib-pass")
        return run_suite(1, &print_one_gib);
    if (mode == "--gib-fail")
        return run_suite(1, [] {
            (void)print_one_gib();
            return harness::CaseResult::failure("shows its output");
        });

    const Measured one = measure("/proc/self/exe", "--one");
    const Measured many = measure("/proc/self/exe", "--many");
    std::printf("one trivial case:         %.2f s, peak RSS %ld KiB (status %d)\n",
                one.wall_seconds, one.peak_rss_kib, one.status);
    std::printf("%zu trivial cases:    %.2f s, peak RSS %ld KiB (status %d)\n", kManyCases,
                many.wall_seconds, many.peak_rss_kib, many.status);
    std::printf("RSS per case:             %.0f bytes\n",
                static_cast<double>(many.peak_rss_kib - one.peak_rss_kib) * 1024.0 /
                    static_cast<double>(kManyCases));
    for (const char* gib_mode : {"--gib-pass", "--gib-fail"}) {
        const Measured gib = measure("/proc/self/exe", gib_mode);
        std::printf(
            "1 GiB printed (%s): %.2f s, peak RSS %ld KiB = %.2f x the output "
            "(status %d)\n",
            gib_mode + 2, gib.wall_seconds, gib.peak_rss_kib,
            static_cast<double>(gib.peak_rss_kib) * 1024.0 / static_cast<double>(kGiB), gib.status);
    }
    return 0;
}
