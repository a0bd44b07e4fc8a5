// The machine state: every register, latch, flag, memory word and control store row of the
// simulated computer, with the counters and options of a run. One record of fixed size.
#pragma once

#include <cstdint>

namespace mpsim {

// A machine word: 32-bit two's complement. Arithmetic on it wraps modulo 2^32.
using word = std::int32_t;

constexpr int register_count = 8;
constexpr int memory_words = 1024;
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

// Wrapping arithmetic on machine words, done on the unsigned pattern.
constexpr word wrap_add(word a, word b) {
  return static_cast<word>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr word wrap_sub(word a, word b) {
  return static_cast<word>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The fields of an instruction word. Masks lie within bits 15..0, so bits 31..16 never reach
// a field and no field is negative.
constexpr word IRop(word ir) { return (ir & 0xE000) >> 13; }
constexpr word IRr(word ir) { return (ir & 0x1C00) >> 10; }
constexpr word IRads(word ir) { return ir & 0x3FF; }
constexpr word IRxop(word ir) { return (ir & 0x1E00) >> 9; }
constexpr word IRr1(word ir) { return (ir & 0x1C0) >> 6; }
constexpr word IRr2(word ir) { return (ir & 0x38) >> 3; }
constexpr word IRlow(word ir) { return ir & 7; }

// Memory is addressed by the low 10 bits of an address, as a 10-bit decoder would.
constexpr int memory_index(word address) {
  return static_cast<int>(static_cast<std::uint32_t>(address) & (memory_words - 1));
}

}  // namespace mpsim
