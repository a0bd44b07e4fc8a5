// The next-address logic — the test of a microword position, the next-address field and the
// decode dispatch through the two fixed tables — and the decoded form of a control store row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "machine/instruction_word.hpp"
#include "machine/machine.hpp"
#include "machine/row_model.hpp"

namespace mpsim {

using Row = char[row_positions];

// Microaddress where each op (format A) and each xop 0..8 (format B) continues after decode.
constexpr word udop[8] = {3, 6, 24, 26, 35, 35, 35, 35};
constexpr word udxop[9] = {17, 10, 13, 19, 21, 22, 28, 29, 34};

// The dispatch microaddress for the instruction `ir`.
inline word udecode(word ir) {
  word op = IRop(ir);
  if (op != format_b_op) return udop[op];
  word xop = IRxop(ir);
  return xop > 8 ? undefined_op_state : udxop[xop];
}

// A decode slot: an op 0..3 or an xop 0..8 that decode sends to a microaddress of its own;
// the other ops and xops all go to 35. Numbered 0..12: the ops, then the xops.
struct decode_slot {
  bool xop;
  int number;
  constexpr int index() const { return xop ? 4 + number : number; }
  constexpr word row() const { return xop ? udxop[number] : udop[number]; }  // 34: the trap
  constexpr bool is_trap() const { return xop && number == 8; }
};
constexpr int decode_slot_count = 13;
constexpr decode_slot decode_slots[decode_slot_count] = {
    {false, 0}, {false, 1}, {false, 2}, {false, 3}, {true, 0}, {true, 1}, {true, 2},
    {true, 3},  {true, 4},  {true, 5},  {true, 6},  {true, 7}, {true, 8},
};

// The slot that decode sends `ir` by, or none (-1) for an op or xop that goes to 35.
constexpr int slot_of(word ir) {
  if (IRop(ir) != format_b_op) return IRop(ir) < 4 ? IRop(ir) : -1;
  return IRxop(ir) <= 8 ? 4 + IRxop(ir) : -1;
}
// "op 3", "xop 7"
inline std::string slot_name(decode_slot s) {
  return (s.xop ? "xop " : "op ") + std::to_string(s.number);
}

// The slot that "op n" or "xop n" names, where decode has one: ops 0..3, xops 0..8.
constexpr std::optional<decode_slot> slot_named(bool xop, std::int64_t n) {
  if (n < 0 || n > (xop ? 8 : 3)) return std::nullopt;
  return decode_slot{xop, static_cast<int>(n)};
}

// Why "op n" or "xop n" (n as `written`) has no row of its own, or "" where it has one: the one
// reason that a label, a jump, a declared instruction and a breakpoint all give.
std::string why_no_row(bool xop, std::int64_t n, std::string_view written);

// A row as the microstep executes it: the codes of its actions in the order of the clock
// (its row model), then its next-address action, then its next-address field. The control
// store never changes during a run, so each row is decoded once, when a run starts.
struct decoded_row {
  // The actions, the next-address action, the field: 16 bytes, so that the microstep's
  // table of code addresses has rows of 128 bytes.
  std::uint8_t ops[most_actions + 2];
};
static_assert(sizeof(decoded_row) == 16);

decoded_row decode_row(const Row& row);

// The microaddress that follows row `row`, from the Ir and the flags that the row itself has
// produced (the Ir it loads, the flags of its own ALU operation).
word next_microaddress(const row_model& r, int row, word ir, word Z, word S);

struct decoded_store {
  decoded_row rows[control_store_rows];
  std::uint64_t id;  // a number of its own, so that the microstep can keep its code table
};

decoded_store decode_control_store(const Machine& m);

}  // namespace mpsim
