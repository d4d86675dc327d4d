#pragma once

// Engages the crash handlers for a run and disengages them at its end: the
// one place where they are switched (process_ending.hpp tells what each
// does and who reports).

namespace harness {

// While engaged (from construction until disengage() or destruction), a
// run is active in this process: fatal signals, exit() and quick_exit()
// are reported with the running cases (their handlers and hooks are
// installed once per process and stay, doing nothing outside a run), and
// SIGINT and SIGTERM are reported the same way and end the process with
// that signal. Disengaging gives SIGINT and SIGTERM back what they had.
// Owns nothing but the engagement; one at a time per process.
class CrashHandling {
  public:
    CrashHandling() noexcept;
    CrashHandling(const CrashHandling&) = delete;
    CrashHandling& operator=(const CrashHandling&) = delete;
    ~CrashHandling();

    void disengage() noexcept;

  private:
    bool engaged_ = true;
};

}  // namespace harness
