#include "harness/platform/thread_name.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace harness {

namespace {

// A view of the name given to the thread; trivially destructible, so naming
// a thread neither allocates nor registers anything for the thread's end.
thread_local const char* t_name_data = nullptr;
thread_local std::size_t t_name_size = 0;

}  // namespace

std::string current_thread_name() {
    if (t_name_data != nullptr)
        return std::string{t_name_data, t_name_size};
    if (::getpid() == static_cast<pid_t>(::syscall(SYS_gettid)))
        return "main";
    return "<unnamed>";
}

void set_current_thread_name(std::string_view name) {
    t_name_data = name.data();
    t_name_size = name.size();
    // The kernel keeps at most 15 bytes plus the terminating NUL.
    char kernel_name[16];
    const std::size_t length = std::min<std::size_t>(name.size(), sizeof kernel_name - 1);
    std::memcpy(kernel_name, name.data(), length);
    kernel_name[length] = '\0';
    (void)::pthread_setname_np(::pthread_self(), kernel_name);
}

void forget_current_thread_name() {
    t_name_data = nullptr;
    t_name_size = 0;
}

}  // namespace harness
