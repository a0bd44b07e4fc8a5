// A run in slices of microsteps. Between two slices, console output that has waited is written
// out and an interrupt is noticed, so that neither waits for a machine that may never stop.
#pragma once

#include <cstdint>

#include "control/decode.hpp"
#include "control/microstep.hpp"
#include "io/console.hpp"
#include "machine/machine.hpp"

namespace mpsim {

// About 2.5 ms of the fastest microcode, a few tens with a trace line every clock.
constexpr std::uint64_t slice_microsteps = 1 << 20;

// What ended a run; neither flag set: the budget is spent.
struct run_end {
  bool ended;  // a trap ended the run, or standard output failed
  int signal;  // the interrupt that stopped it, or 0
};

// Runs at most `budget` microsteps, slice by slice, with the stops given.
run_end run_sliced(Machine& m, const decoded_store& store, Console& out,
                   std::uint64_t budget = UINT64_MAX, const run_stops* stops = nullptr);

}  // namespace mpsim
