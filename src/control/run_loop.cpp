/*
 * Hands the budget to run slice by slice; a run that ends by itself is reported before any
 * interrupt is looked at.
 */
#include "control/run_loop.hpp"

#include <algorithm>

#include "control/microstep.hpp"
#include "io/interrupt.hpp"

namespace mpsim {

run_end run_sliced(Machine& m, const decoded_store& store, Console& out, std::uint64_t budget,
                   const run_stops* stops) {
  for (std::uint64_t left = budget; left > 0;) {
    // A budget of 1048581 goes as 1048576, then 5, so left cannot wrap below zero.
    const std::uint64_t slice = std::min(left, slice_microsteps);
    if (!run(m, store, out, slice, stops)) return {true, 0};
    left -= slice;  // or fewer were run, when an interrupt came
    out.flush_if_waiting();
    if (int signal = interrupt_signal()) return {false, signal};
  }
  return {false, 0};
}

}  // namespace mpsim
