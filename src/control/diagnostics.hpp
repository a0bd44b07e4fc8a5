// Diagnostics over the machine state: the control store listing, the microstep line and the
// accounting of instruction times. The standard run never uses them.
#pragma once

#include <cstdint>
#include <iterator>

#include "control/decode.hpp"
#include "io/console.hpp"
#include "machine/instruction_word.hpp"
#include "machine/machine.hpp"

namespace mpsim {

// Clocks of each instruction, by op 0..6 and then by xop 0..9 (index xop + 7).
constexpr word itime[17] = {6, 7, 5, 5, 0, 0, 0, 5, 6, 7, 5, 4, 5, 4, 8, 0, 0};
constexpr word itime_of(decode_slot s) { return itime[s.xop ? 7 + s.number : s.number]; }

// Every row of the control store on a line of its own, its positions in eight groups; a
// byte that prints nothing shows as '.'.
void printout(const Machine& m, Console& out);

// "mpc 3 ir 2:1:100 pc 4 mar 3 mdr 17416": the instruction as op:r:ads or x:xop:r1:r2.
void showms(const Machine& m, Console& out);

// Charges the instruction `ir` with its time: adds its itime entry to `clock` (nothing for
// xop 10..15, which have none) and counts it in `ninst`. Inline: the microstep loop charges
// every instruction of a timed run.
inline void countclock(word ir, std::int64_t& clock, std::int64_t& ninst) {
  const word inst = IRop(ir) == format_b_op ? IRxop(ir) + 7 : IRop(ir);
  if (inst < static_cast<word>(std::size(itime))) clock += itime[inst];
  ++ninst;
}

}  // namespace mpsim
