#pragma once

#include <string>
#include <string_view>

namespace harness {

// The current thread's name as the harness and its reports know it: the full
// text given when the thread was started (the kernel's copy is cut to 15
// bytes). The thread that started the process is "main"; other threads that
// were never named are "<unnamed>".
std::string current_thread_name();

// Names the current thread: records the full name and passes the first 15
// bytes to the kernel. The text is not copied: it must stay valid until the
// thread ends or forget_current_thread_name() is called.
void set_current_thread_name(std::string_view name);

// Drops the recorded name (the kernel's copy stays): the thread is
// "<unnamed>" again, or "main".
void forget_current_thread_name();

}  // namespace harness
