#pragma once

// The public face of the harness: what a suite needs to declare cases and
// hand them over.

#include "harness/core/declared_cases.hpp"
#include "harness/core/test_case.hpp"
#include "harness/execution/benchmark.hpp"
#include "harness/frontend/harness_main.hpp"
#include "harness/platform/failure.hpp"
