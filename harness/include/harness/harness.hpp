#pragma once

// The public face of the harness, the one include of a suite: declaring
// cases, suites, fixtures, tables, typed cases and sections, checks, failing and skipping,
// printing, benchmarks, what a case knows of its run, and the entry. A suite
// that registers its cases from code includes "harness/registration.hpp" as
// well; one with death checks includes "harness/death.hpp".
//
// Bodies: none

#include "harness/bencher.hpp"
#include "harness/check.hpp"
#include "harness/declare.hpp"
#include "harness/failure.hpp"
#include "harness/main.hpp"
#include "harness/output.hpp"
#include "harness/run_context.hpp"
#include "harness/section.hpp"
#include "harness/suite.hpp"
#include "harness/test_case.hpp"
#include "harness/text.hpp"
#include "harness/typed_case.hpp"
#include "harness/value_text.hpp"
