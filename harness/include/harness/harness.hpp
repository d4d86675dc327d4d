#pragma once

// The public face of the harness, the one include of a suite: declaring
// cases, suites, fixtures and tables (also from code, with declare_case),
// checks, failing and skipping, printing, benchmarks, and the entry.

#include "harness/check.hpp"
#include "harness/execution/benchmark.hpp"
#include "harness/core/declared_cases.hpp"
#include "harness/frontend/harness_main.hpp"
#include "harness/core/test_case.hpp"
#include "harness/output.hpp"
#include "harness/platform/failure.hpp"
#include "harness/suite.hpp"
#include "harness/value_text.hpp"
