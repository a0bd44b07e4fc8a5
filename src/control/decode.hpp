// The next-address logic — the test of a microword position, the next-address field and the
// decode dispatch through the two fixed tables — and the decoded form of a control store row.
#pragma once

#include <cstdint>

#include "machine/machine.hpp"

namespace mpsim {

using Row = char[row_positions];

// Microaddress where each op (format A) and each xop 0..8 (format B) continues after decode.
constexpr word udop[8] = {3, 6, 24, 26, 35, 35, 35, 35};
constexpr word udxop[9] = {17, 10, 13, 19, 21, 22, 28, 29, 34};

// 1 when position `pos` of the row holds "1"; any other character leaves it unasserted.
inline word set(const Row& row, int pos) { return row[pos] == '1'; }

// The next-address field, positions 31 (weight 16) to 35 (weight 1): 0..31.
word ugoto(const Row& row);

// The dispatch microaddress for the instruction `ir`.
inline word udecode(word ir) {
  word op = IRop(ir);
  if (op != 7) return udop[op];
  word xop = IRxop(ir);
  return xop > 8 ? undefined_op_state : udxop[xop];
}

// One action of a microword. A row decodes into the actions of its asserted positions, in the
// order in which a clock performs them; a next-address action ends the row.
// clang-format off
enum class micro_op : std::uint8_t {
  select_r, select_r1, select_r2,                                     // positions 12, 13, 14
  bus_from_r, bus_from_pc, bus_from_ads, bus_from_mar, bus_from_mdr,  // positions 5..9
  bus_from_t, bus_from_low,                                           // positions 10, 11
  r_from_bus, pc_from_bus, ir_from_bus, mar_from_bus, mdr_from_bus,   // positions 0..4
  muxi1_from_r2,                                                      // position 15
  p1_from_r1, p1_from_r2,                                             // positions 15 or 16, 17
  p2_from_muxi1, p2_from_bus,                                         // positions 18, 19
  alu_pass, alu_add, alu_subtract, alu_increment,                     // positions 20..23
  read, write, count_pc,                                              // positions 24, 25, 26
  next_step, next_jump, next_jump_unless, next_dispatch,              // positions 27..30
};
// clang-format on

// A row as the microstep executes it: its actions, then the row's next-address field for a
// jump. Within each group of positions that overwrite one value (register select, bus source,
// p1, p2, the ALU) the highest asserted position decides, so a group gives at most one action.
// The control store never changes during a run, so each row is decoded once, when a run
// starts.
struct decoded_row {
  std::uint8_t ops[16];  // at most: one action a group, five bus destinations, the target
};

decoded_row decode_row(const Row& row);

struct decoded_store {
  decoded_row rows[control_store_rows];
  std::uint64_t id;  // a number of its own, so that the microstep can keep its code table
};

decoded_store decode_control_store(const Machine& m);

}  // namespace mpsim
