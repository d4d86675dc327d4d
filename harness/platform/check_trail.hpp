#pragma once

// What checks leave on each thread between one check and the next: the
// place of the last check the thread reached, which the report of an
// exception escaping a case names (the exception's own throw site is
// unknown, and it came during or after that check), and the innermost
// HARNESS_INFO in force, whose texts a failed check shows.
//
// The checks write the place themselves (harness::detail::t_last_check,
// declared with them, defined here). The containment boundary forgets it
// when it starts, so a case never sees a place from the case that ran
// before it on the same thread, and puts the innermost HARNESS_INFO back
// as it was when it catches: code compiled with -fno-exceptions runs no
// destructors on the way out, so the scopes it leaves are not unlinked.

namespace harness {

namespace detail {
class InfoScope;
}  // namespace detail

// The place, "FILE:LINE", of the last check this thread reached since
// forget_reached_check(); null when it reached none.
const char* last_reached_check() noexcept;

void forget_reached_check() noexcept;

// The innermost HARNESS_INFO in force on this thread (null: none), and
// making another one innermost.
detail::InfoScope* innermost_info() noexcept;
void set_innermost_info(detail::InfoScope* info) noexcept;

}  // namespace harness
