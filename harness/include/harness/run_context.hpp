#pragma once

// What a case may know of its run.
//
//     HARNESS_CASE(stores_rows) {
//         const std::string dir = "/tmp/" + std::string{harness::current_case_name()};
//         std::mt19937_64 random{harness::run_seed()};
//         ...
//     }
//
// Bodies: harness/core/run_context.cpp

#include <cstdint>

#include "harness/text.hpp"

namespace harness {

// The full name of the case the calling thread works for, as the report
// shows it ("suite::name", a table row's "table::row"); threads the case
// starts know it too. Empty outside any case. Two cases of a run never share
// a name, so it serves for per-case scratch directories and database names.
Text current_case_name();

// The seed of the run, the same for every case and thread: the shuffle seed
// when the run is shuffled (--shuffle-seed, HARNESS_TEST_SHUFFLE_SEED, or the
// one --shuffle chose), otherwise one chosen once per run. A death check's
// fresh process sees the seed of the run that started it.
std::uint64_t run_seed();

}  // namespace harness
