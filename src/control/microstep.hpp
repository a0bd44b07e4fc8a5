// The microstep loop: one microword per clock.
#pragma once

#include <cstdint>

#include "control/decode.hpp"
#include "io/console.hpp"
#include "machine/machine.hpp"

namespace mpsim {

// The account of the instruction time table: instructions and the clocks they are charged.
struct instruction_times {
  std::int64_t clocks = 0, instructions = 0;
};

// Where a run stops before its budget is spent: before the microstep of a row or of a trap
// state, and at the end of an instruction (the return to row 0). Rows without a stop cost
// nothing.
struct run_stops {
  bool before_row[control_store_rows] = {};
  bool before_trap = false;  // before the microstep at a trap state (34, 35)
  bool after_instruction = false;
  bool resume = false;  // the first microstep runs even at a row where the run would stop
  // Where given, each instruction that ends (back at row 0, or at a trap state, which ends the
  // trap instruction) is charged by the instruction time table, without a stop.
  instruction_times* timing = nullptr;
};

// How the microstep loop left off: the run has ended (at the stop trap, an undefined opcode,
// or when standard output has failed), the budget is spent, or it stopped before that (at a
// stop, or when an interrupt has arrived by the end of an instruction).
enum class loop_exit { ended, spent, stopped };

// The microstep loop, one microword per clock, the reference of every other reading of the
// rows: at most `budget` microsteps over the decoded control store of `m`, with the stops
// given. `after_instruction`: the run stands at row 0 where native code has ended an
// instruction, which the loop ends as its own (its time, its trace line, a stop after it).
loop_exit microstep_loop(Machine& m, const decoded_store& store, Console& out, std::uint64_t budget,
                         const run_stops* stops, bool after_instruction = false);

// Runs at most `budget` microsteps, fewer at a stop or when an interrupt has arrived by the
// end of an instruction. False once the run has ended. A microcode loop that runs long runs
// as native code (control/native.hpp), which leaves before every row where the run stops.
bool run(Machine& m, const decoded_store& store, Console& out, std::uint64_t budget,
         const run_stops* stops = nullptr);

// The same run in the microstep loop alone: the reference that the native code is held to.
bool interpret(Machine& m, const decoded_store& store, Console& out, std::uint64_t budget);

}  // namespace mpsim
