// The microstep loop: one microword per clock.
#pragma once

#include "machine/machine.hpp"
#include "support/console.hpp"

namespace mpsim {

// One microstep, one clock. False when the run has ended: at the stop trap, an undefined
// opcode, or when standard output has failed.
bool microstep(Machine& m, Console& out);

// Microsteps until the run ends.
void run(Machine& m, Console& out);

}  // namespace mpsim
