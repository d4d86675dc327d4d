// End-to-end runs that end in ways a case cannot be stopped from:
// std::terminate, a terminate handler of the suite's own, exec and _exit,
// threads that still hold a part line when the process ends, and a case
// that changes the working directory. The run must name what happened, never
// read as a pass when it did not finish, and lose nothing that was printed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/golden.hpp"
#include "e2e/process.hpp"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class ScratchDir {
  public:
    ScratchDir() {
        char pattern[] = "/tmp/harness-endings-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~ScratchDir() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

e2e::Launch endings_launch(std::vector<std::string> cases, std::vector<std::string> args = {},
                           std::vector<std::string> env = {}) {
    std::vector<std::string> all = {"--exact"};
    all.insert(all.end(), cases.begin(), cases.end());
    if (args.empty())
        args = {"--test-threads", "1"};
    all.insert(all.end(), args.begin(), args.end());
    e2e::Launch launch{e2e::fixture_path("fixture_endings"), "fixture_endings", all,
                       std::move(env)};
    launch.timeout_seconds = 120;
    return launch;
}

e2e::Finished run_endings(std::vector<std::string> cases, std::vector<std::string> args = {},
                          std::vector<std::string> env = {}) {
    return e2e::run(endings_launch(std::move(cases), std::move(args), std::move(env)));
}

// ---- The premature-exit file ------------------------------------------------

// A case that ends the process with _exit or replaces it with another
// program (even this very suite, which then runs a passing case and
// finishes) leaves a status the harness cannot change; the premature-exit
// file stays, so the run never reads as finished. A run that does finish
// still removes it.
TEST(PrematureExitFile, StaysWhenACaseEndsOrReplacesTheProcess) {
    struct Ending {
        const char* name;
        bool file_stays;
    };
    for (const Ending& ending : {Ending{"underscore_exits", true}, Ending{"execs_true", true},
                                 Ending{"execs_this_suite", true}, Ending{"passes", false}}) {
        const ScratchDir scratch;
        const std::string marker = scratch.file("premature");
        const e2e::Finished finished =
            run_endings({"a_case_fails", ending.name}, {}, {"TEST_PREMATURE_EXIT_FILE=" + marker});
        ASSERT_FALSE(finished.timed_out) << ending.name;
        EXPECT_NE(finished.out.find("test a_case_fails ... FAILED\n"), std::string::npos)
            << ending.name << "\n"
            << finished.out;
        EXPECT_EQ(fs::exists(marker), ending.file_stays) << ending.name << "\n" << finished.out;
    }
}

// The file is named relative to the directory the run starts in; a case
// that changes the working directory does not make the run remove another
// file (or none) at its end.
TEST(PrematureExitFile, ARelativePathIsTheOneInTheStartingDirectory) {
    const ScratchDir scratch;
    e2e::Launch launch =
        endings_launch({"changes_directory"}, {}, {"TEST_PREMATURE_EXIT_FILE=premature"});
    launch.cwd = scratch.path();
    const e2e::Finished finished = e2e::run(launch);
    EXPECT_EQ(finished.status, 0) << finished.out << finished.err;
    EXPECT_FALSE(fs::exists(scratch.file("premature")));
    EXPECT_FALSE(fs::exists("/premature"));
}

}  // namespace
