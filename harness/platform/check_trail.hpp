#pragma once

// The place of the last check each thread reached, which the report of an
// exception escaping a case names: the exception's own throw site is
// unknown, and the exception came during or after that check.
//
// The checks write the place themselves (harness::detail::t_last_check,
// declared with them, defined here); the containment boundary clears it when
// it starts, so a case never sees a place from the case that ran before it
// on the same thread.

namespace harness {

struct ReachedCheck {
    const char* file = nullptr;  // null: no check was reached
    int line = 0;
};

// The last check this thread reached since forget_reached_check().
ReachedCheck last_reached_check() noexcept;

void forget_reached_check() noexcept;

}  // namespace harness
