#pragma once

// Failing and skipping a case from its body: harness::fail, harness::skip
// and the exception types they throw.
//
// Bodies: harness/core/check.cpp

#include <exception>
#include <string_view>

#include "harness/text.hpp"

namespace harness {

// The harness's own fatal failure: thrown by fail() and contained to the case
// like any other exception, with its message as the payload text.
class Failure : public std::exception {
  public:
    explicit Failure(std::string_view message) : message_(message) {}
    const char* what() const noexcept override { return message_.c_str(); }
    std::string_view message() const { return message_.view(); }

  private:
    Text message_;
};

namespace detail {

// What a failed REQUIRE throws: a Failure whose text the check has already
// recorded, in its case's record or among the checks that failed outside any
// running case. On a thread a case started, the harness ends the thread's
// function where the failure reaches the thread's start; `shown` tells
// whether the text still needs the report a fatal failure gets there.
class CheckFailure : public Failure {
  public:
    enum class Shown { ByItsReport, AsStray };

    CheckFailure(std::string_view message, Shown shown) : Failure(message), shown_(shown) {}
    Shown shown() const { return shown_; }

  private:
    Shown shown_;
};

}  // namespace detail

// Ends the current case in a fatal failure with the given message. On a
// thread the case started, it ends that thread's function (when the failure
// reaches the thread's start) and fails the case with the message. It
// throws from the harness's library, so a file compiled with -fno-exceptions
// may call it too.
[[noreturn]] void fail(std::string_view message);

// What skip() throws. Deliberately not a std::exception, so that a case's own
// handlers for std::exception let it pass.
struct CaseSkipped {
    Text reason;
};

// Ends the current case as ignored, with `reason` shown as a declared
// ignore's reason is. Call it on the case's own thread. Like fail(), it
// throws from the harness's library.
[[noreturn]] void skip(std::string_view reason);

}  // namespace harness
