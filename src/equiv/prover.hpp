// Whether a microprogram does what a reference does, decode slot by decode slot: from row 0 in
// any state, with any instruction word of the slot at M[Pc], both reach the next instruction
// boundary (or the same trap) with the same observable state — or a state where they do not.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "control/decode.hpp"
#include "machine/machine.hpp"
#include "program/instruction_set.hpp"

namespace mpsim {

struct prover_options {
  int bound = 256;      // microsteps a run may take before it is cut off
  bool strict = false;  // T, Mar, Mdr, p1, p2, muxi1 and rx are observable too
  int seconds = 10;     // for the proof of one instruction; past it the verdict is unknown
};

enum class verdict { equivalent, differs, unknown };
const char* verdict_name(verdict v);

// A state where the two differ: where they start, and where each ends.
struct counterexample {
  std::vector<std::pair<std::string, word>> start;  // every place, then the memory words read
  word pc = 0, ir = 0;                              // the instruction word at M[Pc]
  std::string instruction;                          // in the reference's mnemonics
  struct row {
    std::string place;
    std::string reference, student;
    bool differs;
  };
  std::vector<row> ends;
  std::string test;  // an mpsim-test case that passes on the reference and fails on the other
};

struct slot_result {
  decode_slot entry{};
  std::optional<int> trap_code;  // the trap's r1, for the trap slot
  std::string form;              // "LDI r, n", or "" where the reference declares none
  verdict result = verdict::equivalent;
  std::string note;  // why unknown; "up to N microsteps" where runs met the bound
  int reference_clocks[2] = {0, 0}, student_clocks[2] = {0, 0};  // least and most
  std::optional<counterexample> example;

  // "op 2", "xop 8 with r1 = 1"
  std::string slot() const {
    return slot_name(entry) + (trap_code ? " with r1 = " + std::to_string(*trap_code) : "");
  }
  // An instruction word of the slot: `any` with the op, xop and trap code set.
  word word_in(word any) const {
    if (!entry.xop) return with_field(any, op_field, entry.number);
    const word w = with_field(with_field(any, op_field, format_b_op), xop_field, entry.number);
    return trap_code ? with_field(w, r1_field, *trap_code) : w;
  }
};

// What the simulator makes of one instruction from `start` at row 0, as the prover sees its
// end (back at row 0, a trap and its code, ended, or still going after `bound` microsteps),
// with the registers, Pc, Ir, flags and memory then: equal for two microprograms exactly when
// the prover must call them alike from that state. For checking the prover.
std::string concrete_outcome(const char (&ms)[control_store_rows][row_positions],
                             const Machine& start, int bound = 256);

// The instructions that the reference's set declares, slot by slot, each code of the trap
// apart, as results yet to be proved (every slot, stop and print where it declares none).
std::vector<slot_result> slots_of(const instruction_set& isa);

// One slot of those: `u` as slots_of gives it.
slot_result prove_slot(const char (&reference)[control_store_rows][row_positions],
                       const char (&student)[control_store_rows][row_positions],
                       const slot_result& u, const instruction_set& isa,
                       const prover_options& options);

// Every decode slot of the reference's instruction set (each trap code it declares apart).
std::vector<slot_result> prove_equivalence(
    const char (&reference)[control_store_rows][row_positions],
    const char (&student)[control_store_rows][row_positions], const instruction_set& isa,
    const prover_options& options);

}  // namespace mpsim
