/*
 * Formats a benchmark's median and deviation as whole nanoseconds with grouped digits, adding the
 * throughput only when it is not zero.
 */
#include "harness/core/outcome.hpp"

#include <cmath>
#include <cstdint>
#include <string>

namespace harness {

namespace {

// "1234567" -> "1,234,567".
std::string with_thousands_separators(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits left are a multiple of three: of 7 digits, before
        // indexes 1 and 4. Index 0 is excluded, or "123" would become ",123".
        if (i != 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::uint64_t whole_nanoseconds(double value) {
    // Negated because every comparison with NaN is false, so `value <= 0` would let it through.
    if (!(value > 0))
        return 0;  // also NaN
    if (value >= 1.8e19)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(std::llround(value));
}

}  // namespace

std::string format_bench_summary(const BenchSummary& summary) {
    std::string text = with_thousands_separators(whole_nanoseconds(summary.median));
    text += " ns/iter (+/- ";
    text += with_thousands_separators(whole_nanoseconds(summary.deviation()));
    text += ')';
    if (summary.mib_per_second != 0) {
        text += " = ";
        text += std::to_string(summary.mib_per_second);
        text += " MB/s";
    }
    return text;
}

}  // namespace harness
