// The machine state: every register, latch, flag, memory word and control store row of the
// simulated computer, with the counters and options of a run. One record of fixed size.
#pragma once

#include <cstdint>

#include "machine/word.hpp"

namespace mpsim {

constexpr int register_count = 8;
constexpr int memory_address_bits = 10;
constexpr int memory_words = 1 << memory_address_bits;
constexpr int control_store_rows = 34;
constexpr int row_positions = 36;

// Microaddresses past the control store: the trap states.
constexpr word trap_state = 34;          // hands the r1 field of Ir to the trap
constexpr word undefined_op_state = 35;  // an instruction without microcode

struct Machine {
  word R[register_count];
  word M[memory_words];
  word Pc, Ir, Mar, Mdr;
  word bus, muxi1, muxi2, p1, p2, T;
  word Z, S;
  char ms[control_store_rows][row_positions];  // "1" asserts a position; no terminator
  word mpc;
  word rx;  // register-select latch of the microstep; held across microsteps
  // Counters of the run. 64-bit so that a long run never prints wrapped counts.
  std::int64_t clock, ninst;
  word trace, core, start, nbyte;
};

// Memory is addressed by the low 10 bits of an address, as a 10-bit decoder would.
constexpr int memory_index(word address) {
  return static_cast<int>(static_cast<std::uint32_t>(address) & (memory_words - 1));
}

}  // namespace mpsim
