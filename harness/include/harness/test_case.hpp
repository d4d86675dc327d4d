#pragma once

// What a case body returns, and the kinds and shapes of case bodies.
//
// Bodies: none

#include <string_view>

#include "harness/function.hpp"
#include "harness/text.hpp"

namespace harness {

class Bencher;

// The kind of a case, in the order reports know them.
enum class CaseKind { Unit, Integration, Doc, Unknown };

// What a case body returns: success, or a failure with a message.
class [[nodiscard]] CaseResult {
  public:
    static CaseResult success() { return CaseResult{}; }
    static CaseResult failure(std::string_view message) { return CaseResult{message}; }

    bool ok() const { return !failed_; }
    // The failure message; only meaningful when !ok().
    std::string_view message() const { return message_.view(); }

  private:
    CaseResult() = default;
    explicit CaseResult(std::string_view message) : failed_(true), message_(message) {}

    bool failed_ = false;
    Text message_{};
};

// A plain case body: no arguments; success or a failure message. It may also
// end in a fatal failure (an exception), which the harness contains.
using CaseBody = Function<CaseResult()>;

// A benchmark body: drives the timing context it is handed.
using BenchmarkBody = Function<CaseResult(Bencher&)>;

}  // namespace harness
