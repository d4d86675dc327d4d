#pragma once

// The public face of the harness, the one include of a suite: declaring
// cases, suites, fixtures, tables, typed cases and sections, checks, failing and skipping,
// printing, benchmarks, and the entry. A suite that registers its cases from code includes
// "harness/registration.hpp" as well.

#include "harness/bencher.hpp"
#include "harness/check.hpp"
#include "harness/declare.hpp"
#include "harness/failure.hpp"
#include "harness/main.hpp"
#include "harness/output.hpp"
#include "harness/section.hpp"
#include "harness/suite.hpp"
#include "harness/test_case.hpp"
#include "harness/text.hpp"
#include "harness/typed_case.hpp"
#include "harness/value_text.hpp"
