#pragma once

#include <cstdint>

namespace harness {

// The seed of this run, for cases that want reproducible randomness: the one
// set_run_seed gave, or else one drawn once, when first asked for, and kept
// for the rest of the process. Safe from any thread.
std::uint64_t run_seed_of_process();

// Fixes the run's seed (the shuffle seed, or the seed a parent process
// handed down); called by the entry before any case runs.
void set_run_seed(std::uint64_t seed);

}  // namespace harness
