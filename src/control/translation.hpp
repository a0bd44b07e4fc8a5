// An instruction word's own code: the rows of the control store that the word can reach from
// one row on, before it returns to row 0, with the word's fields made constants. Straight-line
// rows follow each other in runs; a run's head tests the budget for all its rows at once, and
// a jump on a condition tests the flag it needs. The native code (control/native.hpp) is made
// from it. Where the code may print, it goes on through the fetch as well: a print trap goes
// on at row 0 in the same microstep, and the fetch loads Ir with the same word again (which the
// code checks) when a loop of print traps goes round.
#pragma once

#include <cstddef>
#include <cstdint>

#include "control/decode.hpp"
#include "machine/machine.hpp"

namespace mpsim {

// clang-format off
enum class op_kind : std::uint8_t {
  set_rx,                                                 // rx <- a
  bus_from_reg, bus_from_rx, bus_from_const,              // bus <- R[a], R[rx], a
  bus_from_pc, bus_from_mar, bus_from_mdr, bus_from_t,
  reg_from_bus, rx_from_bus,                              // R[a], R[rx] <- bus
  pc_from_bus, mar_from_bus, mdr_from_bus,
  muxi1_from_reg, p1_from_reg,                            // muxi1, p1 <- R[a]
  p2_from_muxi1, p2_from_bus,
  alu_pass, alu_add, alu_subtract, alu_increment,
  read, write, count_pc,
  ir_from_bus,       // Ir <- bus, in a row that decodes
  same_word,         // Ir has the fields `a`, else out after the row with `b` rows given back
  print_trap,        // the trap state printing R0; where it cannot, out with `a` rows back
  head,                                                   // a run of `a` rows, from row `b`
  jump_if_zero_clear, jump_if_zero_set, jump_if_sign_clear, jump_if_sign_set,
  jump_unless_cond,  // when bit 2 Z + S of `a`, the condition's four bits, is clear
  go,
};
// clang-format on

// Where an operation leads: another operation of the code, or out of it to a microstep at a
// microaddress (1..35) or back at row 0, where the instruction ends.
struct op_target {
  int op = -1;  // the operation, or -1: out
  int row = 0;  // out: the microaddress; 0: the end of the instruction
};

struct op {
  op_kind kind;
  std::int32_t a = 0;  // register, constant, run length or the bits of a condition
  std::int32_t b = 0;  // the head's row; for a jump, the rows of its run that it skips
  op_target to;        // for jumps and go; for a head, where a short budget goes
};

// The machine's registers and latches that a word's code reads or writes, as both kinds of
// native code keep them (each in a register of its own where one is free). The flags are not
// among them: they are T's (Z: it is 0, S: it is negative), set from it when the code leaves.
namespace code_vars {
enum var { pc, mar, mdr, bus, p1, p2, t, rx, muxi1, r0, var_count = r0 + register_count };

// Where a variable is in the machine record.
constexpr int offset_of(int v) {
  switch (v) {
    case pc: return offsetof(Machine, Pc);
    case mar: return offsetof(Machine, Mar);
    case mdr: return offsetof(Machine, Mdr);
    case bus: return offsetof(Machine, bus);
    case p1: return offsetof(Machine, p1);
    case p2: return offsetof(Machine, p2);
    case t: return offsetof(Machine, T);
    case rx: return offsetof(Machine, rx);
    case muxi1: return offsetof(Machine, muxi1);
    default: return static_cast<int>(offsetof(Machine, R)) + 4 * (v - r0);
  }
}
}  // namespace code_vars

// What a jump's test reads of T, for within the code the flags are always T's (Z where it is
// 0, S where it is negative): the jump is taken where this holds of T.
enum class t_test { never, always, zero, nonzero, negative, not_negative, positive, not_positive };
constexpr t_test inverse(t_test w) { return static_cast<t_test>(static_cast<int>(w) ^ 1); }
constexpr t_test taken_when(const op& o) {
  switch (o.kind) {
    case op_kind::jump_if_zero_clear: return t_test::nonzero;
    case op_kind::jump_if_zero_set: return t_test::zero;
    case op_kind::jump_if_sign_clear: return t_test::not_negative;
    case op_kind::jump_if_sign_set: return t_test::negative;
    case op_kind::jump_unless_cond: {
      // Bit 2Z + S of the condition's four says it holds, and the jump is not taken. T gives
      // bit 0 when it is positive, 1 when negative, 2 when zero (Z and S never both): one
      // test of it answers for any of them.
      constexpr t_test holds[8] = {t_test::never,        t_test::positive, t_test::negative,
                                   t_test::nonzero,      t_test::zero,     t_test::not_negative,
                                   t_test::not_positive, t_test::always};
      return inverse(holds[o.a & 7]);
    }
    default: return t_test::never;
  }
}

// The most operations a word's code can have: a head, the actions, a check of Ir or the trap
// and a jump for each row and the trap state, each laid twice at most (in the first row's run
// and in the run of a row jumped to).
constexpr int most_ops = 2 * (control_store_rows + 1) * (most_actions + 3);

struct word_code {
  op ops[most_ops];
  int count = 0;
  bool loops = false;          // some jump goes back into the code
  bool indexes_by_rx = false;  // some operation reaches R[rx]
};

// The rows 1..33 that a jump or decode goes to, where a loop in the microcode can go round
// from; with `prints`, also row 1, where a loop of print traps goes round from.
void loop_heads(const decoded_row (&rows)[control_store_rows], bool prints,
                bool (&heads)[control_store_rows]);

// The code of instruction word `ir` over `rows`, from row `first` (1..33) on. With `prints`
// it goes through the print trap (the trap state with row 0, as one microstep) and rows that
// load Ir and decode; without, the code leaves before those, as it does before rows that load
// Ir otherwise and the rows marked in `left_out`.
void translate(const decoded_row (&rows)[control_store_rows],
               const bool (&left_out)[control_store_rows], bool prints, word ir, int first,
               word_code& code);

}  // namespace mpsim
