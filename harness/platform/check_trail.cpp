#include "harness/platform/check_trail.hpp"

#include "harness/check.hpp"

namespace harness {

namespace detail {

thread_local constinit CheckPlace t_last_check{nullptr, 0};

}  // namespace detail

namespace {

thread_local constinit detail::InfoScope* t_innermost_info = nullptr;

}  // namespace

ReachedCheck last_reached_check() noexcept {
    return ReachedCheck{detail::t_last_check.file, detail::t_last_check.line};
}

void forget_reached_check() noexcept {
    detail::t_last_check = detail::CheckPlace{nullptr, 0};
}

detail::InfoScope* innermost_info() noexcept {
    return t_innermost_info;
}

void set_innermost_info(detail::InfoScope* info) noexcept {
    t_innermost_info = info;
}

}  // namespace harness
