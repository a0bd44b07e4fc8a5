// The ALU and the condition tests on its flags.
#pragma once

#include <cstdint>

#include "machine/machine.hpp"

namespace mpsim {

// op: 'p' pass, '+' add, '-' subtract, 'i' increment. Sets T, then the zero flag Z and the
// sign flag S from it; there is no carry and no overflow.
inline void alu(char op, word a, word b, word& T, word& Z, word& S) {
  switch (op) {
    case 'p': T = a; break;
    case '+': T = wrap_add(a, b); break;
    case '-': T = wrap_sub(a, b); break;
    case 'i': T = wrap_add(a, 1); break;
  }
  Z = T == 0;
  S = T < 0;
}

// 1 when condition `cond` holds for the flags, else 0: 0 always, 1 Z, 2 not Z, 3 S, 4 S or Z,
// 5 not S or Z, 6 not S, any other code never (taken as unsigned, so a negative one never
// holds either). Bit 4 * cond + 2 * Z + S of the table answers, without a jump.
inline word testCc(word Z, word S, word cond) {
  constexpr std::uint32_t holds = 0x05dea3cf;  // codes 0..7, four bits each: (Z, S) = 00 01 10 11
  if (static_cast<std::uint32_t>(cond) > 7) return 0;
  return static_cast<word>(holds >> (4 * cond + 2 * Z + S) & 1);
}

}  // namespace mpsim
