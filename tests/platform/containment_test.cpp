/*
 * Throws values of many kinds out of contained bodies and checks both the payload run_contained
 * returns and the report it writes to the thread's standard error. A table drives the payload
 * checks on the test's own thread. The exact report texts are checked on named worker threads,
 * where main installs a fresh capture buffer for each body and copies its contents into strings
 * owned by the test. Those strings are read only after join().
 */
#include "harness/platform/containment.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "harness/check.hpp"
#include "harness/failure.hpp"
#include "harness/platform/capture/capture.hpp"
#include "harness/platform/worker_thread.hpp"

namespace harness {
namespace {

// Neither a string nor a std::exception, so its payload carries a type name and no text.
struct NoWhat {};

struct ThrowCase {
    const char* label;
    void (*body)();
    FailurePayload expected;
};

// Type names are expected in demangled spelling, so const char* reads "char const*", and the
// std::string row fits only libstdc++'s __cxx11 string. A null C string gives an empty text, while
// a value with no text at all gives nullopt. The std::logic_error row throws a derived class and
// expects the derived name.
const ThrowCase kThrowCases[] = {
    {"std::string",
     [] { throw std::string{"owned text"}; },
     {"owned text",
      "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >"}},
    {"const char*", [] { throw "static text"; }, {"static text", "char const*"}},
    {"char*",
     [] {
         // Static because the thrown pointer outlives this lambda's frame; a local array would be
         // gone by the time the text is read.
         static char text[] = "mutable text";
         throw static_cast<char*>(text);
     },
     {"mutable text", "char*"}},
    {"null C string", [] { throw static_cast<const char*>(nullptr); }, {"", "char const*"}},
    {"harness::Failure",
     [] { fail("failed on purpose"); },
     {"failed on purpose", "harness::Failure"}},
    {"std::runtime_error",
     [] { throw std::runtime_error{"runtime"}; },
     {"runtime", "std::runtime_error"}},
    {"std::logic_error", [] { throw std::out_of_range{"range"}; }, {"range", "std::out_of_range"}},
    {"int", [] { throw 42; }, {std::nullopt, "int"}},
    {"type without what()",
     [] { throw NoWhat{}; },
     {std::nullopt, "harness::(anonymous namespace)::NoWhat"}},
};

TEST(ContainmentTest, PayloadOfEveryKindOfThrownValue) {
    for (const ThrowCase& c : kThrowCases) {
        SCOPED_TRACE(c.label);
        set_capture_target(std::make_shared<CaptureBuffer>());  // keep reports out of the log
        const std::optional<FailurePayload> payload = run_contained(c.body);
        (void)take_capture_target();
        // The capture target is already taken back, so an early return here leaves no buffer
        // installed for later tests.
        ASSERT_TRUE(payload.has_value());
        EXPECT_EQ(payload->text, c.expected.text);
        EXPECT_EQ(payload->type_name, c.expected.type_name);
    }
}

TEST(ContainmentTest, ReturningBodyGivesNothing) {
    int calls = 0;
    // Nullopt as a whole means nothing escaped, unlike a payload whose text is nullopt. The
    // counter shows the body did run.
    EXPECT_EQ(run_contained([&] { ++calls; }), std::nullopt);
    EXPECT_EQ(calls, 1);
}

// The report goes to the thread's standard error stream, so the capture
// target of a named worker thread receives it with the thread's full name.
TEST(ContainmentTest, ReportIsWrittenToTheCapturedStandardError) {
    struct Report {
        std::string text_report;
        std::string non_text_report;
    } reports;
    WorkerThread::Main main = [&] {
        auto buffer = std::make_shared<CaptureBuffer>();
        set_capture_target(buffer);
        (void)run_contained([] { throw std::runtime_error{"boom"}; });
        reports.text_report = buffer->contents();
        // The assignment inside the call makes buffer and the capture target the same new object,
        // so the second report is read without the first in front of it.
        set_capture_target(buffer = std::make_shared<CaptureBuffer>());
        (void)run_contained([] { throw 7; });
        reports.non_text_report = buffer->contents();
        (void)take_capture_target();
    };
    // The name has 37 bytes, more than the 15 Linux keeps for a thread, so the full name in the
    // report cannot come from the kernel's copy.
    SpawnResult spawned =
        WorkerThread::spawn("a_case_name_longer_than_fifteen_bytes", 1 << 20, main);
    ASSERT_TRUE(spawned.ok());
    // main writes to reports by reference, so the join has to come before the comparisons below.
    EXPECT_FALSE(spawned.value().join());
    EXPECT_EQ(reports.text_report,
              "thread 'a_case_name_longer_than_fifteen_bytes' failed: boom\n"
              "thrown: std::runtime_error, before any check\n");
    EXPECT_EQ(reports.non_text_report,
              "thread 'a_case_name_longer_than_fifteen_bytes' failed: non-text payload of type "
              "`int`\nthrown: int, before any check\n");
}

// An exception's throw site is unknown; its report names the last check
// the contained code reached, never one from code contained before it. The
// harness's own failures say where they come from and get no such line.
TEST(ContainmentTest, ReportNamesTheLastCheckReachedBeforeAnEscapedException) {
    std::string reached;
    std::string cleared;
    std::string harness_failure;
    int line = 0;
    WorkerThread::Main main = [&] {
        auto buffer = std::make_shared<CaptureBuffer>();
        set_capture_target(buffer);
        (void)run_contained([&] {
            HARNESS_CHECK(line == 0);
            line = __LINE__ + 1;
            HARNESS_CHECK_EQ(line, line);
            throw std::out_of_range{"index 3"};
        });
        reached = buffer->contents();
        // The second body runs on the same thread but reaches no check, so its report shows
        // whether the first body's trail was dropped.
        set_capture_target(buffer = std::make_shared<CaptureBuffer>());
        (void)run_contained([] { throw std::runtime_error{"second"}; });
        cleared = buffer->contents();
        set_capture_target(buffer = std::make_shared<CaptureBuffer>());
        (void)run_contained([] {
            // Leaves a check on the trail, so the missing "thrown:" line is due to the kind of
            // failure and not to an empty trail.
            HARNESS_CHECK(true);
            fail("on purpose");
        });
        harness_failure = buffer->contents();
        (void)take_capture_target();
    };
    SpawnResult spawned = WorkerThread::spawn("trail", 1 << 20, main);
    ASSERT_TRUE(spawned.ok());
    EXPECT_FALSE(spawned.value().join());
    EXPECT_EQ(reached,
              "thread 'trail' failed: index 3\nthrown: std::out_of_range, during or after "
              "the check at " +
                  std::string{__FILE__} + ":" + std::to_string(line) + "\n");
    EXPECT_EQ(cleared,
              "thread 'trail' failed: second\nthrown: std::runtime_error, before any check\n");
    EXPECT_EQ(harness_failure, "thread 'trail' failed: on purpose\n");
}

}  // namespace
}  // namespace harness
