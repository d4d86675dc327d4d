// Which runs a body with sections gets, and how its runs' failures make the
// case's result.

#include "harness/core/section_runs.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "harness/failure.hpp"
#include "harness/section.hpp"

namespace {

using harness::CaseBody;
using harness::CaseResult;
using harness::detail::run_case_with_sections;

// What each run of a body printed, one string per run.
struct Runs {
    // The number of entries is the number of runs, so comparing the whole vector checks the count,
    // the order and the path of the runs together.
    std::vector<std::string> seen;
    // Has to come first in a body: mark() appends to seen.back(), which is undefined while the
    // vector is empty, and without a new entry two runs would blur into one.
    void start() { seen.emplace_back(); }
    void mark(const std::string& what) { seen.back() += what; }
};

TEST(SectionRuns, ABodyWithoutSectionsRunsOnce) {
    Runs runs;
    const CaseResult result = run_case_with_sections(CaseBody{[&runs] {
        runs.start();
        runs.mark("body");
        return CaseResult::success();
    }});
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(runs.seen, (std::vector<std::string>{"body"}));
}

TEST(SectionRuns, EachLeafRunsOnceAlongItsPath) {
    Runs runs;
    // The first run enters "a" and "1", passes over "2" and "b", and still reaches the final mark,
    // giving "a1.". The second takes "a" and "2", the third takes "b". Code outside the sections
    // is repeated in each run.
    const CaseResult result = run_case_with_sections(CaseBody{[&runs] {
        runs.start();
        HARNESS_SECTION("a") {
            runs.mark("a");
            HARNESS_SECTION("1") {
                runs.mark("1");
            }
            HARNESS_SECTION("2") {
                runs.mark("2");
            }
        }
        HARNESS_SECTION("b") {
            runs.mark("b");
        }
        runs.mark(".");
        return CaseResult::success();
    }});
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(runs.seen, (std::vector<std::string>{"a1.", "a2.", "b."}));
}

TEST(SectionRuns, SectionsNamedAtRunTimeAreApart) {
    Runs runs;
    const CaseResult result = run_case_with_sections(CaseBody{[&runs] {
        runs.start();
        // All three sections come from one macro at one source position, so the name has to take
        // part in telling them apart. By position alone, "y" and "z" would count as already run.
        for (const char* name : {"x", "y", "z"}) {
            HARNESS_SECTION(name) {
                runs.mark(name);
            }
        }
        return CaseResult::success();
    }});
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(runs.seen, (std::vector<std::string>{"x", "y", "z"}));
}

TEST(SectionRuns, AFailureEndsItsRunOnlyAndTheFirstIsTheResult) {
    Runs runs;
    // The failure in "1" ends the first run, yet "2", "b" and "c" each still get theirs. Two runs
    // throw different types, and the one that comes out is the earlier Failure, not the later
    // std::runtime_error.
    try {
        (void)run_case_with_sections(CaseBody{[&runs] {
            runs.start();
            HARNESS_SECTION("a") {
                HARNESS_SECTION("1") {
                    runs.mark("1");
                    harness::fail("first");
                }
                HARNESS_SECTION("2") {
                    runs.mark("2");
                }
            }
            HARNESS_SECTION("b") {
                runs.mark("b");
                throw std::runtime_error("second");
            }
            HARNESS_SECTION("c") {
                runs.mark("c");
            }
            return CaseResult::success();
        }});
        // Reached only if the call returns normally, which would mean the failure was lost.
        FAIL() << "the first failure was not rethrown";
    } catch (const harness::Failure& failure) {
        EXPECT_EQ(failure.message(), "first");
    }
    EXPECT_EQ(runs.seen, (std::vector<std::string>{"1", "2", "b", "c"}));
}

TEST(SectionRuns, ARunThatReturnsAFailureStillLetsTheLaterSectionsRun) {
    Runs runs;
    const CaseResult result = run_case_with_sections(CaseBody{[&runs] {
        runs.start();
        HARNESS_SECTION("a") {
            runs.mark("a");
            // This return leaves the whole body, not just the section, so "b" is first reached in
            // the second run. The failure comes back as the result instead of being thrown.
            return CaseResult::failure("returned");
        }
        HARNESS_SECTION("b") {
            runs.mark("b");
        }
        return CaseResult::success();
    }});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "returned");
    EXPECT_EQ(runs.seen, (std::vector<std::string>{"a", "b"}));
}

TEST(SectionRuns, AnExceptionBeforeAnySectionEndsTheCaseAtOnce) {
    int calls = 0;
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void. No section was met before the throw, so there is nothing left to run and calls stays
    // at 1.
    EXPECT_THROW((void)run_case_with_sections(CaseBody{[&calls]() -> CaseResult {
                     ++calls;
                     throw std::runtime_error("early");
                 }}),
                 std::runtime_error);
    EXPECT_EQ(calls, 1);
}

TEST(SectionRuns, ASkipAfterAFailedRunKeepsTheFailure) {
    // The first run fails and the second skips: the Failure must win, or the skip would hide it.
    EXPECT_THROW((void)run_case_with_sections(CaseBody{[] {
                     HARNESS_SECTION("fails") {
                         harness::fail("failed");
                     }
                     HARNESS_SECTION("skips") {
                         harness::skip("not here");
                     }
                     return CaseResult::success();
                 }}),
                 harness::Failure);
    // With no failed run before it, the same skip does come out as CaseSkipped.
    EXPECT_THROW((void)run_case_with_sections(CaseBody{[] {
                     HARNESS_SECTION("skips") {
                         harness::skip("not here");
                     }
                     return CaseResult::success();
                 }}),
                 harness::CaseSkipped);
}

// A body that meets a new section on every run would never finish; the runs
// stop once a run finishes no section.
TEST(SectionRuns, ABodyThatChangesFromRunToRunStillEnds) {
    int calls = 0;
    // The first run enters "1" and leaves "never entered 1" for later, so a second run starts. By
    // then calls is 2 and both names have changed, so the section left over is never met again.
    // The runs stop there and the case still succeeds.
    const CaseResult result = run_case_with_sections(CaseBody{[&calls] {
        ++calls;
        HARNESS_SECTION(std::to_string(calls)) {}
        HARNESS_SECTION("never entered " + std::to_string(calls)) {}
        return CaseResult::success();
    }});
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(calls, 2);
}

TEST(SectionRuns, ASectionOutsideTheRunsFailsLoudly) {
    // No run_case_with_sections is active here, so the macro has no run to ask whether to enter,
    // and it throws.
    EXPECT_THROW({HARNESS_SECTION("nowhere"){}}, harness::Failure);
}

TEST(SectionRuns, ThePathLineNamesTheSectionsEntered) {
    std::vector<std::string> lines;
    const CaseResult result = run_case_with_sections(CaseBody{[&lines] {
        // Taken before any section is entered, so the line is empty. The nested sections form a
        // single path, hence one run and just two lines.
        lines.push_back(harness::detail::section_path_line());
        HARNESS_SECTION("parses") {
            HARNESS_SECTION("with a default") {
                lines.push_back(harness::detail::section_path_line());
            }
        }
        return CaseResult::success();
    }});
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(lines, (std::vector<std::string>{"", "  in section: parses / with a default\n"}));
}

}  // namespace
