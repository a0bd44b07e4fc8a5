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
word udecode(word ir);

// A row as the microstep executes it. Within each group of positions the highest asserted one
// decides, so each group keeps only that one. The control store never changes during a run, so
// every row is decoded once, when a run starts.
struct decoded_row {
  enum Next : std::uint8_t { step, jump, jump_unless, dispatch };
  // Most rows assert only a few positions; a group without any is skipped as a whole.
  enum Group : std::uint8_t { bus_group = 1, alu_group = 2, memory_group = 4 };

  std::uint8_t groups;
  std::uint8_t select_shift;  // rx <- (Ir >> shift) & 7: 10 r, 6 r1, 3 r2; 0: rx holds
  std::uint8_t source;        // the bus source, position 5..11; 0: none
  std::uint8_t dests;         // bit n set: position n (0..4) takes the bus
  bool load_muxi1;            // position 15
  std::uint8_t p1_shift;      // p1 <- R[(Ir >> shift) & 7]: 6 r1 (15, 16), 3 r2 (17); 0: none
  std::uint8_t p2;            // 18 or 19; 0: none
  char alu;                   // 'p', '+', '-' or 'i' of the highest ALU position; 0: none
  bool read, write;           // positions 24 and 25
  bool count_pc;              // position 26
  Next next;
  std::uint8_t target;        // ugoto of the row
};

decoded_row decode_row(const Row& row);

struct decoded_store {
  decoded_row rows[control_store_rows];
};

decoded_store decode_control_store(const Machine& m);

}  // namespace mpsim
