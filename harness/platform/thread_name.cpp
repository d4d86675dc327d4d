#include "harness/platform/thread_name.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>

namespace harness {

namespace {

thread_local std::optional<std::string> t_thread_name;

}  // namespace

std::string current_thread_name() {
    if (t_thread_name)
        return *t_thread_name;
    if (::getpid() == static_cast<pid_t>(::syscall(SYS_gettid)))
        return "main";
    return "<unnamed>";
}

void set_current_thread_name(std::string_view name) {
    t_thread_name.emplace(name);
    // The kernel keeps at most 15 bytes plus the terminating NUL.
    const std::string kernel_name{name.substr(0, 15)};
    (void)::pthread_setname_np(::pthread_self(), kernel_name.c_str());
}

}  // namespace harness
