// A run: the microstep loop, with the microcode loops that it spends its time in handed to
// native code. The loop runs in slices; between two, the run looks for native code of the
// instruction word from the row reached, runs it, and gives the loop back the rest.
#include <algorithm>

#include "control/microstep.hpp"
#include "control/native.hpp"
#include "control/translation.hpp"

namespace mpsim {

namespace {

// A loop in the microcode is found at two looks and compiled; a word that runs once is not.
constexpr std::uint64_t microsteps_between_looks = 4096;
// Looks that find nothing, one after another, end the looking: the rest of the run goes on in
// the microstep loop alone. (A run of mpsim is a slice of a million microsteps: the next
// looks again.)
constexpr int fruitless_looks = 16;

// Native code leaves before a row where the run stops; the loop takes it up there without
// resuming, so that it stops.
bool run_with_native_code(Machine& m, const decoded_store& store, Console& out,
                          std::uint64_t budget, const run_stops* stops) {
  const std::uint64_t end = static_cast<std::uint64_t>(m.clock) +
                            std::min(budget, UINT64_MAX - static_cast<std::uint64_t>(m.clock));
  run_stops again;  // the stops once the first microstep has run
  if (stops) again = *stops, again.resume = false;
  const run_stops* now = stops;
  const bool* stop_rows = stops ? stops->before_row : nullptr;
  // Through print traps only where the run neither stops before them nor counts the clocks
  // of each instruction, which the microstep loop does at the trap.
  const bool prints = loops_print() && (!stops || (!stops->before_trap && !stops->timing));
  auto left = [&] { return end - static_cast<std::uint64_t>(m.clock); };
  // A look that finds the run at a row that no jump goes to steps on to one that a jump goes
  // to, where its loop goes round from: each loop is then compiled from one row, whatever
  // the phase of the looks (also stopping where the run itself stops).
  run_stops to_head;
  loop_heads(store.rows, prints, to_head.before_row);
  if (stops) {
    for (int row = 0; row < control_store_rows; ++row)
      to_head.before_row[row] = to_head.before_row[row] || stops->before_row[row];
    to_head.before_trap = stops->before_trap, to_head.after_instruction = stops->after_instruction;
    to_head.timing = stops->timing;
  }
  auto at_head = [&] {
    return m.mpc > 0 && m.mpc < control_store_rows && to_head.before_row[m.mpc];
  };
  // The first look comes before the first microstep, so that a run that takes up a loop where
  // the last one left it goes on in native code at once.
  std::uint64_t slice = 0;
  bool after_instruction = false;
  for (int fruitless = 0;;) {
    const std::int64_t before = m.clock;
    loop_exit e = microstep_loop(m, store, out, std::min(slice, left()), now, after_instruction);
    if (e == loop_exit::spent && m.mpc > 0 && m.mpc < control_store_rows && !at_head() &&
        left() > 0) {
      to_head.resume = now == stops && stops && stops->resume;
      e = microstep_loop(m, store, out, std::min<std::uint64_t>(left(), control_store_rows),
                         &to_head);
      if (e == loop_exit::stopped) e = at_head() ? loop_exit::spent : loop_exit::stopped;
    }
    if (e != loop_exit::spent) return e != loop_exit::ended;
    if (m.clock != before) now = stops ? &again : nullptr;
    if (left() == 0) return true;
    slice = microsteps_between_looks;
    after_instruction = false;
    const int row = m.mpc;
    const native_loop code =
        at_head() ? loop_code(store, m.Ir, row, stop_rows, prints ? &out : nullptr) : nullptr;
    std::uint64_t native_left = left();
    if (code) m.mpc = code(&m, &native_left);
    if (m.mpc == run_has_ended) {  // after a print trap, as the microstep loop leaves it
      m.mpc = 0, m.muxi2 = m.bus;
      m.clock = static_cast<std::int64_t>(end - native_left);
      return false;
    }
    // Code that refuses (the flags are not T's) has found nothing either.
    if (code == nullptr || (m.mpc == row && native_left == left())) {
      if (++fruitless < fruitless_looks) continue;
      return microstep_loop(m, store, out, left(), now) != loop_exit::ended;
    }
    fruitless = 0;
    m.clock = static_cast<std::int64_t>(end - native_left);
    after_instruction = m.mpc == 0;  // the loop ends that instruction as its own
    now = stops ? &again : nullptr;
  }
}

}  // namespace

bool run(Machine& m, const decoded_store& store, Console& out, std::uint64_t budget,
         const run_stops* stops) {
  if (compiling_loops()) return run_with_native_code(m, store, out, budget, stops);
  return microstep_loop(m, store, out, budget, stops) != loop_exit::ended;
}

}  // namespace mpsim
