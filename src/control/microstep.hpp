// The microstep loop: one microword per clock.
#pragma once

#include <cstdint>

#include "control/decode.hpp"
#include "machine/machine.hpp"
#include "support/console.hpp"

namespace mpsim {

// Runs at most `budget` microsteps over the decoded control store of `m`, fewer when an
// interrupt has arrived by the end of an instruction. False once the run has ended: at the
// stop trap, an undefined opcode, or when standard output has failed.
bool run(Machine& m, const decoded_store& store, Console& out, std::uint64_t budget);

}  // namespace mpsim
