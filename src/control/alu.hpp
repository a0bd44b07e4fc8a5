// The ALU and the condition tests on its flags.
#pragma once

#include "machine/machine.hpp"

namespace mpsim {

// op: 'p' pass, '+' add, '-' subtract, 'i' increment. Sets T, then Z and S from it.
void alu(Machine& m, char op, word a, word b);

// 1 when condition `cond` holds for the flags, else 0; codes outside 0..6 never hold.
word testCc(const Machine& m, word cond);

}  // namespace mpsim
