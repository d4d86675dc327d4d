// End-to-end check that the output of a failing case reaches the report
// without being held twice: the process's peak memory stays close to the
// size of what it printed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "e2e/scratch.hpp"

namespace {

using e2e::kSanitized;

struct Measured {
    int status = -1;
    long peak_kib = 0;
    long long printed = 0;
};

// Runs one case of the big-output fixture with its standard output in a
// file; the peak resident size comes from the kernel's account of the child.
Measured run_measured(const std::string& case_name, const std::string& mib) {
    char out_path[] = "/tmp/harness-big-output-XXXXXX";
    const int out = ::mkstemp(out_path);
    Measured measured;
    if (out < 0)
        return measured;
    const std::string fixture = std::string{HARNESS_FIXTURE_DIR} + "/fixture_big_output";
    const std::string size = "FIXTURE_OUTPUT_MIB=" + mib;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out, STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        char* const argv[] = {const_cast<char*>("fixture_big_output"), const_cast<char*>("--exact"),
                              const_cast<char*>(case_name.c_str()), nullptr};
        char* const envp[] = {const_cast<char*>(size.c_str()), nullptr};
        ::execve(fixture.c_str(), argv, envp);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child > 0 && ::wait4(child, &status, 0, &usage) == child) {
        measured.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        measured.peak_kib = usage.ru_maxrss;
    }
    struct stat file {};
    if (::fstat(out, &file) == 0)
        measured.printed = file.st_size;
    ::close(out);
    ::unlink(out_path);
    return measured;
}

TEST(BigOutput, AFailingCaseOutputIsNotHeldTwice) {
    if (kSanitized)
        GTEST_SKIP() << "sanitizers keep freed memory and shadow every byte";
    // 64 MiB fills the capture exactly to a power of two, where a doubling
    // buffer grows (and copies) for the very next byte.
    for (const char* case_name :
         {"prints_much_and_fails", "prints_much_and_panics", "prints_much_binary_and_fails"}) {
        const Measured measured = run_measured(case_name, "64");
        EXPECT_EQ(measured.status, 101) << case_name;
        ASSERT_GT(measured.printed, 64LL << 20) << case_name;
        const double ratio =
            static_cast<double>(measured.peak_kib) * 1024.0 / static_cast<double>(measured.printed);
        EXPECT_LE(ratio, 1.2) << case_name << ": peak " << measured.peak_kib << " KiB for "
                              << measured.printed << " bytes printed";
    }
}

}  // namespace
