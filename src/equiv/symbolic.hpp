// The machine in the solver's terms: every register, latch, flag and memory word a formula over
// the state an instruction starts from, and a microprogram run on it from row 0 microstep by
// microstep, by the row model, as the run loop runs it. A conditional jump, a decode and a trap
// whose outcome the state does not fix fork the run: each path carries the condition under which
// it is taken.
#pragma once

#include <z3++.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine/instruction_word.hpp"
#include "machine/machine.hpp"
#include "machine/positions.hpp"

namespace mpsim {

// The state of the machine as formulas: R and M arrays (3 and 10 bits to 32), the flags as
// booleans, rx 3 bits, every other place 32 bits.
struct symbolic_state {
  z3::expr R, M;
  z3::expr Pc, Ir, Mar, Mdr, bus, p1, p2, muxi1, T;
  z3::expr Z, S;
  z3::expr rx;
};

// The word-wide latches by name, as a counterexample gives its start (rx, 3 bits, after them).
inline constexpr std::pair<const char*, z3::expr symbolic_state::*> named_latches[] = {
    {"Pc", &symbolic_state::Pc},   {"Ir", &symbolic_state::Ir},       {"Mar", &symbolic_state::Mar},
    {"Mdr", &symbolic_state::Mdr}, {"bus", &symbolic_state::bus},     {"p1", &symbolic_state::p1},
    {"p2", &symbolic_state::p2},   {"muxi1", &symbolic_state::muxi1}, {"T", &symbolic_state::T}};

// The places besides the registers, memory and flags that two ends are compared in: Pc and Ir
// always, the others (and rx) only where the latches count too (--strict).
struct compared_place {
  const char* name;
  z3::expr symbolic_state::*place;
  bool strict_only;
};
inline constexpr compared_place compared_places[] = {
    {"Pc", &symbolic_state::Pc, false},  {"Ir", &symbolic_state::Ir, false},
    {"T", &symbolic_state::T, true},     {"Mar", &symbolic_state::Mar, true},
    {"Mdr", &symbolic_state::Mdr, true}, {"p1", &symbolic_state::p1, true},
    {"p2", &symbolic_state::p2, true},   {"muxi1", &symbolic_state::muxi1, true},
};

// The state an instruction starts from, every place a variable named after it.
symbolic_state starting_state(z3::context& z3);

// How a path ended.
enum class path_end {
  boundary,  // back at row 0, or a print trap, which goes on at row 0
  stop,      // the stop trap
  undef,     // "undef opcode"
  bound,     // still going after the bound of microsteps
  paths,     // cut off: the run forked into more paths than are followed
  time,      // cut off: the time for the proof ran out
};

struct path {
  z3::expr condition;  // under which the run takes this path
  symbolic_state end;
  path_end how;
  int clocks;                       // microsteps to the end (the trap state's included)
  std::optional<z3::expr> printed;  // what a print trap printed (R0)
  std::vector<z3::expr> read_from;  // the addresses that the path read memory at
};

// Runs `ms` from row 0 and `start`, under `assumption`, for at most `bound` microsteps: every
// path that the solver cannot rule out, but no more than most_paths (a loop whose count the
// state sets forks at every turn); the rest end as `paths`.
// Past `deadline` what is left ends as `time`.
constexpr std::size_t most_paths = 256;
std::vector<path> run_symbolically(z3::context& z3,
                                   const char (&ms)[control_store_rows][row_positions],
                                   const symbolic_state& start, const z3::expr& assumption,
                                   int bound, std::chrono::steady_clock::time_point deadline);

// A field of a 32-bit instruction word, by the word's own table of fields.
z3::expr ir_bits(const z3::expr& ir, ir_field f);

// The memory word that an address names: its low bits, as memory_index.
z3::expr memory_index(const z3::expr& address);

// What one action of a row does to `s`, as the microstep loop does it; a read adds its
// address to `reads`. The next address's actions do nothing here: see the two below.
void perform_action(symbolic_state& s, action a, std::vector<z3::expr>& reads);

// testCc: whether condition `cond` (the r field) holds for the flags, by the same table.
z3::expr condition_holds(const z3::expr& Z, const z3::expr& S, const z3::expr& cond);

// Every microaddress that decode may send `ir` to, with when it does.
std::vector<std::pair<word, z3::expr>> dispatch_targets(const z3::expr& ir);

}  // namespace mpsim
