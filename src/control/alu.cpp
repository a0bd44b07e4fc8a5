/*
 * Works on the machine record: the ALU writes T and derives Z and S from it, which the condition
 * test then reads.
 */
#include "control/alu.hpp"

#include <cstdint>

namespace mpsim {

void alu(Machine& m, char op, word a, word b) {
  switch (op) {
    case 'p':
      m.T = a;
      break;
    case '+':
      m.T = wrap_add(a, b);
      break;
    case '-':
      m.T = wrap_sub(a, b);
      break;
    case 'i':
      m.T = wrap_add(a, 1);
      break;
  }
  // An unknown op leaves T as it was, and the flags then describe that T. For 3 - 5, T is -2, Z 0
  // and S 1.
  m.Z = m.T == 0;
  m.S = m.T < 0;
}

word testCc(const Machine& m, word cond) {
  switch (static_cast<std::uint32_t>(cond)) {
    case 0:
      return 1;
    case 1:
      return m.Z == 1;
    case 2:
      return m.Z == 0;
    case 3:
      return m.S == 1;
    case 4:
      return m.S == 1 || m.Z == 1;
    case 5:
      return m.S == 0 || m.Z == 1;
    case 6:
      return m.S == 0;
    default:
      return 0;
  }
}

}  // namespace mpsim
