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
// bytes to the kernel.
void set_current_thread_name(std::string_view name);

}  // namespace harness
