// The record of a case's sections across the runs of its body. Each run
// enters at most one child of every section it is in (the first one not yet
// done, in the order the body meets them); a section is done once a run has
// left it with all of its known children done, or once a failure started in
// it. The body runs again while the last run finished a section and either a
// section it met is not done or the run failed (it may have left before the
// sections after). A section that appears only in a later run is entered
// only once its earlier siblings are done, so each run finishes a section
// met before or the runs end, even for a body that meets different sections
// from run to run.

#include "harness/core/section_runs.hpp"

#include <cxxabi.h>

#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/failure.hpp"
#include "harness/output.hpp"
#include "harness/platform/capture/capture.hpp"
#include "harness/platform/check_trail.hpp"
#include "harness/platform/containment.hpp"
#include "harness/section.hpp"

namespace harness::detail {

namespace {

// One section of a case, keyed by its name and line. Owned by its parent
// (the root by the case's SectionRuns).
struct SectionNode {
    std::string name;
    int line = 0;
    SectionNode* parent = nullptr;
    std::vector<std::unique_ptr<SectionNode>> children;
    bool done = false;
    // The run that first met the section (1 for the first run).
    std::size_t first_run = 0;
    // The child the current run entered, if any.
    SectionNode* entered_this_run = nullptr;

    bool children_done() const { return children_done_before(0); }

    // Whether the children that earlier runs than `run` met are done (all
    // children when `run` is 0).
    bool children_done_before(std::size_t run) const {
        for (const auto& child : children) {
            if (!child->done && (run == 0 || child->first_run < run))
                return false;
        }
        return true;
    }

    void start_run() {
        entered_this_run = nullptr;
        for (const auto& child : children)
            child->start_run();
    }
};

std::string path_of(const SectionNode* node) {
    std::string path;
    for (; node != nullptr && node->parent != nullptr; node = node->parent)
        path.insert(0, path.empty() ? node->name : node->name + " / ");
    return path;
}

// The sections of one case while its body runs; found by the sections
// through the thread's pointer. Owned by run_case_with_sections.
class SectionRuns {
  public:
    void start_run() {
        ++run_;
        root_.start_run();
        current_ = &root_;
        deepest_ = &root_;
        finished_ = 0;
        failure_path_.reset();
    }

    SectionNode* enter(std::string_view name, int line) {
        SectionNode* section = nullptr;
        for (const auto& child : current_->children) {
            if (child->line == line && child->name == name)
                section = child.get();
        }
        if (section == nullptr) {
            current_->children.push_back(std::make_unique<SectionNode>());
            section = current_->children.back().get();
            section->name = std::string{name};
            section->line = line;
            section->parent = current_;
            section->first_run = run_;
        }
        if (section->done || current_->entered_this_run != nullptr)
            return nullptr;
        // A section no earlier run met, beside ones they met that are still
        // to run, means the body meets other sections from run to run: the
        // earlier ones go first, and a body that keeps changing ends.
        if (section->first_run == run_ && !current_->children_done_before(run_))
            return nullptr;
        current_->entered_this_run = section;
        current_ = section;
        deepest_ = section;
        return section;
    }

    void leave(SectionNode* section, bool unwinding) {
        current_ = section->parent;
        bool done = section->children_done();
        if (unwinding && !failure_path_) {
            // The failure started here: running the section again would
            // only repeat it.
            failure_path_ = path_of(section);
            done = true;
        } else if (unwinding) {
            // A failure inside a child: the children after it are still to
            // be met.
            done = false;
        } else {
            // Whatever failed inside was caught.
            failure_path_.reset();
        }
        if (done && !section->done)
            ++finished_;
        section->done = done;
    }

    // Leaves, innermost first, the sections a run left without reaching
    // the ends of their blocks: a body compiled with -fno-exceptions runs
    // no destructors when a REQUIRE ends it. Otherwise they are left
    // already, and this does nothing.
    void leave_open_sections() {
        while (current_ != &root_)
            leave(current_, true);
    }

    bool has_sections() const { return !root_.children.empty(); }
    // A run that failed may have left before meeting the sections after
    // the one it ran, so one more run looks for them.
    bool needs_another_run(bool run_failed) const {
        return finished_ > 0 && (run_failed || !root_.children_done());
    }
    const std::optional<std::string>& failure_path() const { return failure_path_; }
    std::string current_path() const { return path_of(current_); }
    // The path the current run took, as deep as it went.
    std::string run_path() const { return path_of(deepest_); }

  private:
    SectionNode root_;
    SectionNode* current_ = &root_;
    SectionNode* deepest_ = &root_;
    std::size_t run_ = 0;       // the current run, from 1
    std::size_t finished_ = 0;  // sections done by the current run
    std::optional<std::string> failure_path_;
};

thread_local SectionRuns* t_runs = nullptr;

// Makes `runs` the sections of this thread's case for its lifetime.
class InstalledRuns {
  public:
    explicit InstalledRuns(SectionRuns& runs) : previous_(std::exchange(t_runs, &runs)) {}
    InstalledRuns(const InstalledRuns&) = delete;
    InstalledRuns& operator=(const InstalledRuns&) = delete;
    ~InstalledRuns() { t_runs = previous_; }

  private:
    SectionRuns* previous_;
};

void write_failed_run(std::string_view text, const std::string& path) {
    if (path.empty())
        return;
    std::string lines = "run failed: ";
    lines += text;
    lines += "\n  in section: ";
    lines += path;
    lines += '\n';
    eprint_on_own_line(lines);
}

// Inside a catch block: tells where a run ended by an exception, unless it
// is a failed check, whose text already says so.
void note_failed_run(const SectionRuns& runs) {
    try {
        throw;
    } catch (const CheckFailure&) {
    } catch (...) {
        write_failed_run(current_exception_payload().report_text(),
                         runs.failure_path().value_or(std::string{}));
    }
}

}  // namespace

SectionEntry::SectionEntry(std::string_view name, int line) {
    if (t_runs == nullptr)
        fail(
            "HARNESS_SECTION is only allowed in the body of a declared case, on the case's "
            "own thread");
    entered_ = t_runs->enter(name, line);
    unwinding_ = std::uncaught_exceptions();
}

SectionEntry::~SectionEntry() {
    if (entered_ != nullptr && t_runs != nullptr)
        t_runs->leave(static_cast<SectionNode*>(entered_), std::uncaught_exceptions() > unwinding_);
}

std::string section_path_line() {
    if (t_runs == nullptr)
        return {};
    const std::string path = t_runs->current_path();
    return path.empty() ? std::string{} : "  in section: " + path + "\n";
}

CaseResult run_case_with_sections(const CaseBody& body) {
    SectionRuns runs;
    const InstalledRuns installed{runs};
    std::optional<CaseResult> first_failure;
    std::exception_ptr first_exception;
    for (;;) {
        runs.start_run();
        std::optional<CaseResult> returned;
        bool run_failed = false;
        // A body compiled with -fno-exceptions leaves its HARNESS_INFOs
        // linked when a REQUIRE ends it; the next run must not see them.
        InfoScope* const info = innermost_info();
        try {
            returned.emplace(body());
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (const CaseSkipped&) {
            set_innermost_info(info);
            runs.leave_open_sections();
            // A skip ends the case, unless an earlier run failed it.
            if (first_failure || first_exception)
                break;
            throw;
        } catch (...) {
            set_innermost_info(info);
            runs.leave_open_sections();
            if (!runs.has_sections())
                throw;
            note_failed_run(runs);
            run_failed = true;
            if (!first_failure && !first_exception)
                first_exception = std::current_exception();
        }
        if (returned && !returned->ok()) {
            run_failed = true;
            write_failed_run(returned->message(), runs.run_path());
            if (!first_failure && !first_exception)
                first_failure = std::move(returned);
        }
        if (!runs.needs_another_run(run_failed))
            break;
    }
    if (first_exception)
        std::rethrow_exception(first_exception);
    if (first_failure)
        return std::move(*first_failure);
    return CaseResult::success();
}

}  // namespace harness::detail
