/*
 * Turns a death check's order into one text and back, and gives the process that runs it the
 * system calls it needs. Parsing peels fields off the front of a view, so its reads must follow
 * the sequence in which the writer joined them. Progress goes back to the parent as single bytes
 * on a fixed descriptor.
 */
#include "harness/platform/death_check_order.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "harness/platform/environment.hpp"
#include "harness/platform/unsigned_decimal.hpp"

namespace harness {

namespace {

// Splits off the text before the next newline.
std::optional<std::string_view> next_field(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    // Without a newline `rest` stays as it was.
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return field;
}

std::optional<std::uint64_t> number_field(std::string_view& rest) {
    const std::optional<std::string_view> field = next_field(rest);
    if (!field)
        return std::nullopt;
    const auto number = parse_unsigned_decimal(*field);
    if (!number)
        return std::nullopt;
    return number.value();
}

}  // namespace

// "ORDINAL\nSEED\nSITE\nCASE NAME": the name last, since it may hold
// anything, newlines too.
std::string death_check_order_text(const DeathCheckOrder& order) {
    return std::to_string(order.ordinal) + "\n" + std::to_string(order.run_seed) + "\n" +
           order.site + "\n" + order.case_name;
}

std::optional<DeathCheckOrder> parse_death_check_order(std::string_view text) {
    DeathCheckOrder order;
    // Each call consumes its field: "2\n77\na.cpp:9\nx\ny" gives ordinal 2, seed 77 and site
    // "a.cpp:9", and leaves "x\ny" as the name.
    const auto ordinal = number_field(text);
    const auto seed = number_field(text);
    const auto site = next_field(text);
    if (!ordinal || !seed || !site)
        return std::nullopt;
    order.ordinal = *ordinal;
    order.run_seed = *seed;
    order.site = std::string{*site};
    order.case_name = std::string{text};
    return order;
}

const std::optional<DeathCheckOrder>& death_check_order() {
    // Initialised once, even with several threads calling; later changes to the environment have
    // no effect.
    static const std::optional<DeathCheckOrder> order = []() -> std::optional<DeathCheckOrder> {
        const std::optional<std::string> text = read_environment_bytes(kDeathCheckOrderVar);
        if (!text)
            return std::nullopt;
        return parse_death_check_order(*text);
    }();
    return order;
}

void report_to_death_check_parent(DeathCheckReport report) noexcept {
    const char byte = static_cast<char>(report);
    // Only a write interrupted by a signal is tried again; any other error drops the report.
    while (::write(kDeathCheckReportFd, &byte, 1) < 0 && errno == EINTR) {
    }
}

void disable_core_dumps() noexcept {
    const rlimit none{0, 0};
    (void)::setrlimit(RLIMIT_CORE, &none);
}

}  // namespace harness
