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

// 1 when condition `cond` holds for the flags, else 0. The code is taken as unsigned, so
// codes outside 0..6 never hold.
inline word testCc(word Z, word S, word cond) {
  switch (static_cast<std::uint32_t>(cond)) {
    case 0: return 1;
    case 1: return Z == 1;
    case 2: return Z == 0;
    case 3: return S == 1;
    case 4: return S == 1 || Z == 1;
    case 5: return S == 0 || Z == 1;
    case 6: return S == 0;
    default: return 0;
  }
}

}  // namespace mpsim
