// The shortest rows for one instruction: rows placed in the instruction's own rows (and the free
// ones) that do what the reference's do for every state, with the fewest clocks from fetch to
// fetch, found by counterexample-guided search over Z3 and checked by the prover; and, where
// the solver rules out every shorter program, the proof that none is shorter.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "equiv/prover.hpp"
#include "machine/machine.hpp"
#include "program/instruction_set.hpp"

namespace mpsim {

struct synthesis_options {
  int seconds = 180;    // for one instruction, its proofs included
  int bound = 256;      // microsteps of the reference's runs, as the prover's bound
  bool strict = false;  // T, Mar, Mdr, p1, p2, muxi1 and rx must end as the reference's too
  bool shared = false;  // the rows may jump into rows that other instructions run, unchanged
};

struct synthesis_result {
  slot_result slot;  // the instruction, as slots_of gives it
  // Clocks from the start of the fetch to the return to row 0, on the longest path: the
  // reference's, and the fewest found (the reference's where nothing shorter was).
  int reference_clocks = -1;
  int clocks = -1;
  bool found = false;           // rows other than the reference's were found
  bool proved_minimal = false;  // the solver ruled out every program with fewer clocks
  bool latches_kept = false;    // the rows found also leave T, Mar, Mdr, p1, p2, muxi1, rx so
  int fewest_possible = 0;      // fewer clocks than this are ruled out
  std::string note;             // why the search did not run, or what ended it early
  std::vector<int> rows;        // the rows that the found program uses, its entry first
  char ms[control_store_rows][row_positions] = {};  // the reference with the found rows
  double seconds = 0;
};

// The rows of the reference that only its instruction `slot` runs, with the rows that nothing
// reaches and that hold nothing: where the search places its rows, the entry first.
std::vector<int> rows_to_place(const char (&reference)[control_store_rows][row_positions],
                               decode_slot slot);

// Searches for `slot` (one of slots_of(isa)).
synthesis_result synthesize(const char (&reference)[control_store_rows][row_positions],
                            const slot_result& slot, const instruction_set& isa,
                            const synthesis_options& options);

// Searches for each of `slots`, `jobs` at a time (0: as many as there are cores), each with a
// Z3 context of its own.
std::vector<synthesis_result> synthesize_each(
    const char (&reference)[control_store_rows][row_positions],
    const std::vector<slot_result>& slots, const instruction_set& isa,
    const synthesis_options& options, unsigned jobs);

// The rows found as the microcode language writes them, each placed with @N and the entry
// labelled; a jump names row 0 by `fetch`.
std::vector<std::string> rows_in_microcode(const synthesis_result& r, const std::string& fetch);

// What a row does, in the microcode language: "Mar <- T; read".
std::string row_in_microcode(const char (&row)[row_positions], const std::string& fetch);

}  // namespace mpsim
