// What a microprogram takes of the control store and what is left: for extending an
// instruction set that is full.
#pragma once

#include <string>

#include "check/checker.hpp"
#include "machine/machine.hpp"

namespace mpsim {

// The usage line, the free rows and slots by number, then a line per instruction: its slot,
// mnemonic, entry row, clocks from the fetch to the next fetch, and rows.
std::string summary_report(const checked_microprogram& microprogram);

}  // namespace mpsim
