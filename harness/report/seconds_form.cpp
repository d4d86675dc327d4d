/*
 * Turns a nanosecond duration into seconds held in a double, and such a double into plain decimal
 * text. The formatter lets std::to_chars find the shortest digits in scientific form, takes that
 * text apart into sign, digits and exponent, and then places the decimal point itself. The two
 * functions share no state and can be called in any order.
 */
#include "harness/report/seconds_form.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <system_error>

namespace harness {

double duration_seconds(std::chrono::nanoseconds duration) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration);
    // The rest is smaller than one second and has the sign of the duration: -1.5 s splits into -1
    // s and -500000000 ns.
    const auto rest = duration - whole;
    return static_cast<double>(whole.count()) + static_cast<double>(rest.count()) / 1e9;
}

std::string format_seconds(double seconds) {
    if (!std::isfinite(seconds) || seconds == 0)
        return "0";

    // The scientific form carries the shortest round-trip digits and the
    // decimal exponent: "d[.ddd]e±x". The largest double needs 24 bytes.
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                            std::chars_format::scientific);
    if (error != std::errc{})
        return "0";
    const std::string_view scientific(buffer.data(), static_cast<std::size_t>(end - buffer.data()));

    std::string_view mantissa = scientific.substr(0, scientific.find('e'));
    const std::string_view exponent_text = scientific.substr(mantissa.size() + 1);

    std::string result;
    if (mantissa.front() == '-') {
        result.push_back('-');
        mantissa.remove_prefix(1);
    }

    std::string digits;
    for (const char c : mantissa) {
        if (c != '.')
            digits.push_back(c);
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    int exponent = 0;
    std::string_view exponent_digits = exponent_text;
    const bool negative_exponent = exponent_digits.front() == '-';
    // std::from_chars accepts a minus sign but no plus sign, so the sign is cut off here and
    // applied by hand.
    if (exponent_digits.front() == '-' || exponent_digits.front() == '+') {
        exponent_digits.remove_prefix(1);
    }
    std::from_chars(exponent_digits.data(), exponent_digits.data() + exponent_digits.size(),
                    exponent);
    if (negative_exponent)
        exponent = -exponent;

    // The value is 0.<digits> times ten to the power `point`: `point` digits
    // stand before the decimal point.
    const long point = static_cast<long>(exponent) + 1;
    const long count = static_cast<long>(digits.size());
    // 1.5e-06 has digits 15 and point -5, giving "0." then five zeros then 15. 2e+02 has one digit
    // and point 3, giving 200. 1.25e+01 has three digits and point 2, giving 12.5.
    if (point <= 0) {
        result.append("0.");
        result.append(static_cast<std::size_t>(-point), '0');
        result.append(digits);
    } else if (point >= count) {
        result.append(digits);
        result.append(static_cast<std::size_t>(point - count), '0');
    } else {
        result.append(digits, 0, static_cast<std::size_t>(point));
        result.push_back('.');
        result.append(digits, static_cast<std::size_t>(point));
    }
    return result;
}

}  // namespace harness
