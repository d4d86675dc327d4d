#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "harness/function.hpp"

namespace harness {

class Bencher;

// The kind of a case, in the order reports know them.
enum class CaseKind { Unit, Integration, Doc, Unknown };

// What a case expects of its body's ending.
struct PanicExpectation {
    enum class Kind { No, Yes, YesWithMessage };

    Kind kind = Kind::No;
    // The text the fatal failure's message must contain (YesWithMessage only).
    std::string message;

    static PanicExpectation no() { return {}; }
    static PanicExpectation yes() { return {Kind::Yes, {}}; }
    static PanicExpectation yes_with_message(std::string text) {
        return {Kind::YesWithMessage, std::move(text)};
    }

    friend bool operator==(const PanicExpectation&, const PanicExpectation&) = default;
};

// Everything the harness knows about one registered case besides its body.
struct TestCaseDescriptor {
    std::string name;
    bool ignore = false;
    std::optional<std::string> ignore_message;
    std::string source_path;
    std::size_t start_line = 0;
    std::size_t start_col = 0;
    std::size_t end_line = 0;
    std::size_t end_col = 0;
    PanicExpectation panic_expectation;
    CaseKind kind = CaseKind::Unknown;
    // The pad-right mark: set by planning on cases that run as benchmarks so
    // that writers which align names pad this one to the name width.
    bool pad_right = false;

    friend bool operator==(const TestCaseDescriptor&, const TestCaseDescriptor&) = default;
};

// What a case body returns: success, or a failure with a message.
class [[nodiscard]] CaseResult {
  public:
    static CaseResult success() { return CaseResult{}; }
    static CaseResult failure(std::string message) { return CaseResult{std::move(message)}; }

    bool ok() const { return !failure_.has_value(); }
    // The failure message; only meaningful when !ok().
    const std::string& message() const { return *failure_; }

  private:
    CaseResult() = default;
    explicit CaseResult(std::string message) : failure_(std::move(message)) {}

    std::optional<std::string> failure_;
};

// A plain case body: no arguments; success or a failure message. It may also
// end in a fatal failure (an exception), which the harness contains.
using CaseBody = Function<CaseResult()>;

// A benchmark body: drives the timing context it is handed.
using BenchmarkBody = Function<CaseResult(Bencher&)>;

// A registered case: its descriptor and its body.
struct TestCase {
    TestCaseDescriptor desc;
    std::variant<CaseBody, BenchmarkBody> body;

    bool is_benchmark() const { return body.index() == 1; }
};

// The suite's fixed, read-only table of cases, ordered by name (bytes).
using CaseRegistry = std::span<const TestCase* const>;

}  // namespace harness
