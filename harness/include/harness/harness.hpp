#pragma once

// The public face of the harness, the one include of a suite: declaring
// cases, suites, fixtures and tables (also from code, with declare_case),
// checks, failing and skipping, printing, benchmarks, and the entry.

#include "harness/bencher.hpp"
#include "harness/check.hpp"
#include "harness/declare.hpp"
#include "harness/failure.hpp"
#include "harness/main.hpp"
#include "harness/output.hpp"
#include "harness/suite.hpp"
#include "harness/test_case.hpp"
#include "harness/value_text.hpp"
