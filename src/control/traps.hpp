// The trap states and the end of a run.
#pragma once

#include "io/console.hpp"
#include "io/interrupt.hpp"
#include "machine/machine.hpp"

namespace mpsim {

// The trap's codes, the r1 field of Ir at microaddress 34, that do not end in "undef opcode".
constexpr word trap_stop = 0, trap_print = 1;

// Code 1, the print trap: prints R0, sets mpc to 0 and returns true (false only when standard
// output has failed). Every other code ends the run through stop and returns false; codes
// other than 0 first print "undef opcode".
bool trap(Machine& m, Console& out, word code);

// Whether a print trap is to wait: the console has been held by an interrupt arriving as it
// wrote, or by a write that failed. A loop of print traps never ends an instruction, so the
// run stops before the trap's microstep.
inline bool print_trap_waits(const Console& out) {
  return out.held() && (interrupt_signal() != 0 || !out.ok());
}

// The closing lines: the memory dump if one was asked for, then the statistics line.
void stop(const Machine& m, Console& out);
// A run ended by a limit or an interrupt while it was still going: "stopped after N
// microsteps", then what stop prints.
void stop_early(const Machine& m, Console& out);
void report(const Machine& m, Console& out);
void dump(const Machine& m, Console& out, word ads, word n);

}  // namespace mpsim
