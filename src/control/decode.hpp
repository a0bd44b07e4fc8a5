// The next-address logic: the test of a microword position, the next-address field and the
// decode dispatch through the two fixed tables.
#pragma once

#include "machine/machine.hpp"

namespace mpsim {

// Microaddress where each op (format A) and each xop 0..8 (format B) continues after decode.
constexpr word udop[8] = {3, 6, 24, 26, 35, 35, 35, 35};
constexpr word udxop[9] = {17, 10, 13, 19, 21, 22, 28, 29, 34};

// 1 when position `pos` of row mpc holds "1"; any other character leaves it unasserted.
inline word set(const Machine& m, int pos) { return m.ms[m.mpc][pos] == '1'; }

// The next-address field, positions 31 (weight 16) to 35 (weight 1): 0..31.
word ugoto(const Machine& m);

// The dispatch microaddress for the instruction in Ir.
word udecode(const Machine& m);

}  // namespace mpsim
