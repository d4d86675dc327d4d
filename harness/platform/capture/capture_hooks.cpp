// The hooks of a run with output capture (CaptureHooks): the thread-start
// hook (thread_start_hook.cpp) and the std::terminate handler of the crash
// handling (crash/terminate_hook.hpp).

#include <exception>
#include <utility>

#include "harness/platform/capture/capture.hpp"
#include "harness/platform/crash/terminate_hook.hpp"

namespace harness {

CaptureHooks CaptureHooks::install() {
    install_stream_routing();
    enable_capture_inheritance();
    return CaptureHooks{install_terminate_hook()};
}

CaptureHooks::CaptureHooks(CaptureHooks&& other) noexcept
    : owns_hook_(std::exchange(other.owns_hook_, false)), previous_(other.previous_) {}

CaptureHooks::~CaptureHooks() {
    if (owns_hook_)
        std::set_terminate(previous_);
}

}  // namespace harness
