#include "harness/platform/check_trail.hpp"

#include "harness/check.hpp"

namespace harness {

namespace detail {

thread_local constinit CheckPlace t_last_check{nullptr, 0};

}  // namespace detail

ReachedCheck last_reached_check() noexcept {
    return ReachedCheck{detail::t_last_check.file, detail::t_last_check.line};
}

void forget_reached_check() noexcept {
    detail::t_last_check = detail::CheckPlace{nullptr, 0};
}

}  // namespace harness
