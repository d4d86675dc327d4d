/*
 * Reads the case name from the current check record and the seed from the process.
 */
#include "harness/run_context.hpp"

#include <memory>

#include "harness/platform/check_record.hpp"
#include "harness/platform/run_seed.hpp"

namespace harness {

Text current_case_name() {
    const std::shared_ptr<CheckRecord> record = current_check_record();
    // Without a record, or once it is closed, the name is empty.
    if (!record || record->closed())
        return {};
    return Text{record->case_name()};
}

std::uint64_t run_seed() {
    return run_seed_of_process();
}

}  // namespace harness
