// The hot path of output capture: every piece written to a routed standard
// stream, or through harness::print/eprint, from the stream buffer to the
// thread's staging and on, a line at a time, to its target. The appends it
// ends in are CaptureBuffer::append (capture_buffer.cpp) and
// UncapturedLines::append (inline, case_lines.hpp).

#include "harness/platform/capture/routing.hpp"

#include <unistd.h>

#include <cstring>
#include <string_view>

#include "harness/output.hpp"
#include "harness/platform/capture/capture.hpp"
#include "harness/platform/capture/thread_output_access.hpp"
#include "harness/platform/raw_write.hpp"

namespace harness {

// ---- The staging --------------------------------------------------------

// A thread that holds its lines back does so in one kept room.
static_assert(StagedBytes::kKeptRoom >= kHeldBack + kHeldBack / 8);

struct ThreadOutputAccess::Staging {
    // ---- Entry points: each holds the staging guard.

    static void stage(ThreadOutput& out, int fd, const char* data, std::size_t size) noexcept
        HARNESS_EXCLUDES(out.staging_lock_) {
        bool list = false;
        {
            const StagingGuard guard{out};
            if (!held_back_in_room(out, fd, data, size))
                stage_unguarded(out, fd, data, size);
            list = holds_unlisted_part_line(out);
        }
        if (list)
            list_part_line(out);
    }

    // One character, as formatted numbers and put() arrive.
    static void stage_char(ThreadOutput& out, int fd, char c) noexcept
        HARNESS_EXCLUDES(out.staging_lock_) {
        bool list = false;
        {
            const StagingGuard guard{out};
            if (!held_back_in_room(out, fd, &c, 1))
                stage_char_unguarded(out, fd, c);
            list = holds_unlisted_part_line(out);
        }
        if (list)
            list_part_line(out);
    }

    // The common case of a thread that holds its lines back, kept small so
    // that it is inlined into every write: the piece fits in the room the
    // staging has and needs nothing else. False when it did not apply.
    static bool held_back_in_room(ThreadOutput& out, int fd, const char* data,
                                  std::size_t size) noexcept HARNESS_REQUIRES(out.staging_lock_) {
        if (!out.holds_back_ || (!out.target_ && out.staged_fd_ != fd) ||
            !out.staged_.append_within_room(data, size))
            return false;
        if (out.staged_.size() >= kHeldBack) [[unlikely]]
            deliver_whole_lines(out);
        return true;
    }

    // A text of the harness's own: a part line the thread staged is ended
    // first, on its own descriptor, so that the text starts a line.
    static void stage_on_own_line(ThreadOutput& out, int fd, std::string_view text) noexcept
        HARNESS_EXCLUDES(out.staging_lock_) {
        bool list = false;
        {
            const StagingGuard guard{out};
            if (!out.staged_.empty() && out.staged_.back() != '\n')
                stage_char_unguarded(out, out.staged_fd_, '\n');
            stage_unguarded(out, fd, text.data(), text.size());
            list = holds_unlisted_part_line(out);
        }
        if (list)
            list_part_line(out);
    }

    // ---- With the guard held.

    // Whether the state holds a part line but is not listed yet.
    static bool holds_unlisted_part_line(const ThreadOutput& out) noexcept
        HARNESS_REQUIRES(out.staging_lock_) {
        return !out.listed_ && !out.staged_.empty();
    }

    static void deliver_all(ThreadOutput& out) noexcept HARNESS_REQUIRES(out.staging_lock_) {
        deliver(out, out.staged_.size());
    }

    // Sends the first `count` staged bytes on and keeps the rest. Output
    // that cannot be delivered (a closed descriptor, no memory for the
    // buffer) is dropped: the standard streams are shared by every thread,
    // and a failure state set by one write would silence all later ones.
    static void deliver(ThreadOutput& out, std::size_t count) noexcept
        HARNESS_REQUIRES(out.staging_lock_) {
        if (count == 0)
            return;
        send(out, std::string_view{out.staged_.data(), count});
        out.staged_.erase_front(count);
    }

    // A target whose case has ended (its buffer or block is closed) is let
    // go: this thread's output now reaches the process's streams.
    static void send(ThreadOutput& out, std::string_view bytes) noexcept
        HARNESS_REQUIRES(out.staging_lock_) {
        if (out.target_) {
            bool appended = false;
            try {
                appended = out.target_->append(bytes);
            } catch (...) {
                return;
            }
            if (appended)
                return;
            out.target_.reset();
            write_with_others(out);  // the streams show each line as it is completed
        }
        if (out.lines_) {
            if (out.lines_->append(out.staged_fd_, bytes)) {
                if (out.alone_ && !out.holds_back_)
                    out.holds_back_ = out.lines_->collects(out.staged_fd_);
                return;
            }
            out.lines_.reset();
            write_with_others(out);
        }
        write_lines(out.staged_fd_, bytes);
    }

    // Sends the staged bytes up to the last line end on and keeps the part
    // line after it; a part line grown to kMaxStaged goes on as it is.
    static void deliver_whole_lines(ThreadOutput& out) noexcept
        HARNESS_REQUIRES(out.staging_lock_) {
        if (const std::size_t whole = out.staged_.through_last_line_end(); whole > 0)
            deliver(out, whole);
        else if (out.staged_.size() >= kMaxStaged)
            deliver_all(out);
    }

    // Stages a write to descriptor `fd` (1 or 2); its whole lines move on,
    // at once or, for a thread that holds its lines back, once kHeldBack
    // bytes wait.
    static void stage_unguarded(ThreadOutput& out, int fd, const char* data,
                                std::size_t size) noexcept HARNESS_REQUIRES(out.staging_lock_) {
        if (!out.target_ && out.staged_fd_ != fd) {
            deliver_all(out);
            out.staged_fd_ = fd;
            // Uncaptured lines are held back only for a descriptor that is
            // no terminal.
            if (out.holds_back_)
                out.holds_back_ = out.lines_ != nullptr && out.lines_->collects(fd);
        }
        if (out.holds_back_) {
            hold_back(out, data, size);
            return;
        }
        // memrchr: the pieces are often long runs of text without a line end.
        const void* last = ::memrchr(data, '\n', size);
        if (!out.staged_.append(data, size)) {
            // No memory for the staging: deliver what there is, unstaged.
            deliver_all(out);
            send(out, std::string_view{data, size});
            return;
        }
        if (last != nullptr)
            deliver(out, out.staged_.size() - size +
                             static_cast<std::size_t>(static_cast<const char*>(last) - data) + 1);
        else if (out.staged_.size() >= kMaxStaged)
            deliver_all(out);
    }

    // A thread that alone writes to its target or block: the piece joins
    // the staging (captured, whatever its descriptor: both go to the one
    // buffer in the order written).
    static void hold_back(ThreadOutput& out, const char* data, std::size_t size) noexcept
        HARNESS_REQUIRES(out.staging_lock_) {
        if (!out.staged_.append(data, size, StagedBytes::kKeptRoom)) {
            deliver_all(out);
            send(out, std::string_view{data, size});
            return;
        }
        if (out.staged_.size() >= kHeldBack)
            deliver_whole_lines(out);
    }

    static void stage_char_unguarded(ThreadOutput& out, int fd, char c) noexcept
        HARNESS_REQUIRES(out.staging_lock_) {
        if (out.holds_back_ || c == '\n' || (!out.target_ && out.staged_fd_ != fd) ||
            out.staged_.size() + 1 >= kMaxStaged) {
            stage_unguarded(out, fd, &c, 1);
            return;
        }
        if (!out.staged_.append(&c, 1)) {
            deliver_all(out);
            send(out, std::string_view{&c, 1});
        }
    }
};

void ThreadOutputAccess::deliver(ThreadOutput& out) noexcept {
    const StagingGuard guard{out};
    Staging::deliver_all(out);
}

void ThreadOutputAccess::deliver_all(ThreadOutput& out) noexcept {
    Staging::deliver_all(out);
}

void ThreadOutputAccess::stop_holding_back(ThreadOutput& out) noexcept {
    const StagingGuard guard{out};
    const bool held_back = out.holds_back_;
    write_with_others(out);
    if (held_back)
        Staging::deliver_whole_lines(out);
}

// ---- Routing --------------------------------------------------------------

namespace {

// Set on the thread that reports a process ending (bypass_routing_on_this_thread).
constinit thread_local bool t_bypass_routing = false;

void route(int fd, std::string_view bytes) {
    if (t_bypass_routing) {
        write_raw(fd, bytes.data(), bytes.size());
        return;
    }
    if (ThreadOutput* output = thread_output())
        ThreadOutputAccess::Staging::stage(*output, fd, bytes.data(), bytes.size());
    else
        write_lines(fd, bytes);
}

// One character, as formatted numbers and put() arrive.
void route_char(int fd, char c) {
    if (t_bypass_routing) {
        write_raw(fd, &c, 1);
        return;
    }
    if (ThreadOutput* output = thread_output())
        ThreadOutputAccess::Staging::stage_char(*output, fd, c);
    else
        write_lines(fd, std::string_view{&c, 1});
}

}  // namespace

RoutingStreambuf::int_type RoutingStreambuf::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    route_char(fd_, traits_type::to_char_type(ch));
    return ch;
}

std::streamsize RoutingStreambuf::xsputn(const char_type* s, std::streamsize n) {
    if (n > 0)
        route(fd_, std::string_view{s, static_cast<std::size_t>(n)});
    return n;
}

int RoutingStreambuf::sync() {
    flush_thread_output();
    return 0;
}

void print(std::string_view text) {
    route(STDOUT_FILENO, text);
}

void eprint(std::string_view text) {
    route(STDERR_FILENO, text);
}

void eprint_on_own_line(std::string_view text) {
    if (t_bypass_routing) {
        write_raw(STDERR_FILENO, text.data(), text.size());
        return;
    }
    if (ThreadOutput* output = thread_output())
        ThreadOutputAccess::Staging::stage_on_own_line(*output, STDERR_FILENO, text);
    else
        write_lines(STDERR_FILENO, text);
}

void flush_thread_output() {
    if (t_bypass_routing)
        return;
    ThreadOutput* output = thread_output();
    if (output != nullptr) {
        ThreadOutputAccess::deliver(*output);
        if (output->target())
            return;
        if (output->lines() && output->lines()->write_out())
            return;
    }
    flush_standard_streams();
}

void bypass_routing_on_this_thread() noexcept {
    t_bypass_routing = true;
}

bool routing_bypassed_on_this_thread() noexcept {
    return t_bypass_routing;
}

}  // namespace harness
