/*
 * Sets up the block a case runs in. make() allocates it, then passes it to its own result slot;
 * the constructor chooses the body to run and presets the result, so that one nobody decides reads
 * as failed.
 */
#include "harness/execution/case_block.hpp"

#include <utility>
#include <variant>

#include "harness/execution/benchmark.hpp"

namespace harness {

std::shared_ptr<CaseBlock> CaseBlock::make(std::size_t case_id, TestCaseDescriptor announced,
                                           const TestCase& registered, const RunOptions& options,
                                           const ResultSender& sender) {
    auto block = std::make_shared<CaseBlock>(MakeKey{}, case_id, std::move(announced), registered,
                                             options, sender);
    // Has to follow construction: no shared pointer to the block exists while its constructor
    // runs.
    block->result_.set_owner(block);
    return block;
}

CaseBlock::CaseBlock(MakeKey, std::size_t case_id, TestCaseDescriptor&& announced,
                     const TestCase& registered, const RunOptions& options,
                     const ResultSender& sender)
    : case_id_(case_id),
      desc_(std::move(announced)),
      body_(std::get_if<CaseBody>(&registered.body)),
      settings_(CaseSettings::from(options)),
      sender_(sender),
      check_record_(desc_.name),
      exit_checks_(desc_.name) {
    if (const auto* bench = std::get_if<BenchmarkBody>(&registered.body)) {
        // Holds a pointer into `registered`, not a copy, so the registered case must outlive the
        // block.
        once_ = CaseBody{[bench] { return run_benchmark_once(*bench); }};
        body_ = &once_;
    }
    CompletedCase& result = result_.front();
    result.case_id = case_id_;
    // Never a pass by default: the driver decides the verdict.
    result.outcome = CaseOutcome::failed();
}

}  // namespace harness
