/*
 * Stores two pointers for each thread and hands them out unchanged; neither owns what it points
 * to.
 */
#include "harness/platform/check_trail.hpp"

#include "harness/check.hpp"

namespace harness {

namespace detail {

// Constant initialization lets a new thread start at null without running any code.
thread_local constinit const char* t_last_check = nullptr;

}  // namespace detail

namespace {

thread_local constinit detail::InfoScope* t_innermost_info = nullptr;

}  // namespace

const char* last_reached_check() noexcept {
    return detail::t_last_check;
}

void forget_reached_check() noexcept {
    detail::t_last_check = nullptr;
}

detail::InfoScope* innermost_info() noexcept {
    return t_innermost_info;
}

void set_innermost_info(detail::InfoScope* info) noexcept {
    t_innermost_info = info;
}

}  // namespace harness
