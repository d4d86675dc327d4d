// Runs the three steps of a fixture case: the fixture's constructor (its
// set-up), the body, and its destructor (its tear-down).

#include <cxxabi.h>

#include <exception>
#include <optional>
#include <string>

#include "harness/case_body.hpp"
#include "harness/failure.hpp"
#include "harness/platform/check_record.hpp"
#include "harness/platform/check_trail.hpp"
#include "harness/platform/containment.hpp"

namespace harness::detail {

namespace {

constexpr const char* kSetUpFailed = "fixture set-up failed: ";
constexpr const char* kTearDownFailed = "fixture tear-down failed: ";

// Failed checks during a step make the case's message name the step.
class StepContext {
  public:
    explicit StepContext(const char* context) : record_(current_check_record()) {
        if (record_)
            record_->set_context(context);
    }
    StepContext(const StepContext&) = delete;
    StepContext& operator=(const StepContext&) = delete;
    ~StepContext() {
        if (record_)
            record_->set_context({});
    }

  private:
    std::shared_ptr<CheckRecord> record_;
};

// Inside a catch block: the failure that replaces the exception of a step.
Failure step_failure(const char* context) {
    return Failure(context + current_exception_payload().report_text());
}

}  // namespace

CaseResult run_fixture_case(const FixtureSteps& steps) {
    void* fixture = nullptr;
    {
        const StepContext context{kSetUpFailed};
        try {
            fixture = steps.set_up();
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (const CaseSkipped&) {
            throw;
        } catch (...) {
            throw step_failure(kSetUpFailed);
        }
    }

    std::optional<CaseResult> result;
    std::exception_ptr body_failure;
    // A body compiled with -fno-exceptions leaves its HARNESS_INFOs linked
    // when a REQUIRE ends it; the tear-down's checks must not see them.
    InfoScope* const info = innermost_info();
    try {
        result.emplace(steps.run(fixture));
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        set_innermost_info(info);
        body_failure = std::current_exception();
    }

    {
        const StepContext context{kTearDownFailed};
        try {
            steps.tear_down(fixture);
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            // The body's own failure, when it had one, tells more.
            if (!body_failure)
                throw step_failure(kTearDownFailed);
        }
    }
    if (body_failure)
        std::rethrow_exception(body_failure);
    return std::move(*result);
}

}  // namespace harness::detail
