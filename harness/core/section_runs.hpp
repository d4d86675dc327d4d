#pragma once

// The runs of a case body with sections: which section each run enters, and
// the path a failed check names.

#include <string>

#include "harness/test_case.hpp"

namespace harness::detail {

// Calls `body` until every leaf section in it has run once (once for a body
// without sections) and returns its first failure, or success. A failure
// ends its run only; a run that ends in an exception other than a failed
// check writes "run failed: TEXT" and "  in section: PATH" to the case's
// standard error, and the case's first failure is what it ends with.
CaseResult run_case_with_sections(const CaseBody& body);

// "  in section: outer / inner\n" for the sections this thread's case is in
// now; empty outside sections.
std::string section_path_line();

}  // namespace harness::detail
