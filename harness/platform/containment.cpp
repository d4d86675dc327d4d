/*
 * Turns the exception being handled into a payload of type name and optional text, and prints a
 * failure report for it. contain_current_exception drives the rest: it rethrows the exception to
 * sort it by type, and for one that is not a harness failure adds a line with the type and the
 * last check reached. Both rethrows need an exception in flight, so call it from within a catch
 * block.
 */
#include "harness/platform/containment.hpp"

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "harness/failure.hpp"
#include "harness/output.hpp"
#include "harness/platform/capture/capture.hpp"
#include "harness/platform/fatal.hpp"
#include "harness/platform/thread_name.hpp"

namespace harness {

namespace {

std::string demangle(const char* mangled) {
    int status = 0;
    // __cxa_demangle returns memory from malloc, hence std::free as the deleter. When it fails,
    // the mangled name is used as it is.
    const std::unique_ptr<char, decltype(&std::free)> readable{
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free};
    if (status == 0 && readable)
        return readable.get();
    return mangled;
}

std::string current_exception_type_name() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr)
        return "<unknown>";
    return demangle(type->name());
}

}  // namespace

std::string FailurePayload::report_text() const {
    // A thrown int has no text and reads "non-text payload of type `int`"; an empty text still
    // counts as text.
    if (text)
        return *text;
    return "non-text payload of type `" + type_name + "`";
}

FailurePayload current_exception_payload() {
    FailurePayload payload;
    payload.type_name = current_exception_type_name();
    try {
        // The first matching handler wins, so the more specific CheckFailure has to come before
        // Failure. The last handler leaves the text unset.
        throw;
    } catch (const detail::CheckFailure& failure) {
        // A failed REQUIRE is a Failure like any other to whoever sees it.
        payload.text = failure.message();
        payload.type_name = "harness::Failure";
    } catch (const Failure& failure) {
        payload.text = failure.message();
    } catch (const std::exception& exception) {
        payload.text = exception.what();
    } catch (const std::string& text) {
        payload.text = text;
    } catch (std::string_view text) {
        payload.text = std::string{text};
    } catch (const char* text) {
        // Also catches char*; a null pointer reads as the empty text.
        payload.text = text != nullptr ? text : "";
    } catch (...) {
    }
    return payload;
}

namespace {

// Inside a catch block: whether the exception is one of the harness's own
// failures, whose text says where it came from.
bool is_harness_failure() {
    try {
        throw;
    } catch (const Failure&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::string escaped_exception_line(const std::string& type_name, const char* check) {
    std::string line = "thrown: " + type_name;
    // For type "int" and check "a.cpp:12" the line reads "thrown: int, during or after the check
    // at a.cpp:12".
    if (check == nullptr)
        return line + ", before any check\n";
    return line + ", during or after the check at " + check + "\n";
}

}  // namespace

FailurePayload contain_current_exception() {
    FailurePayload payload = current_exception_payload();
    std::string report = fatal_failure_report(current_thread_name(), payload.report_text());
    if (!is_harness_failure())
        report += escaped_exception_line(payload.type_name, last_reached_check());
    eprint(report);
    return payload;
}

}  // namespace harness
