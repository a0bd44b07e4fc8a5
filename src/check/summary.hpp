// What a microprogram takes of the control store and what is left: for extending an
// instruction set that is full.
#pragma once

#include <string>

#include "check/checker.hpp"
#include "machine/machine.hpp"

namespace mpsim {

// "rows: 28 of 34 hold microcode, 6 free; decode slots: 12 of 12 have rows, 0 free", for a
// control store of which `holds` says which rows hold something.
std::string usage_line(const bool (&holds)[control_store_rows]);
std::string usage_line(const char (&ms)[control_store_rows][row_positions]);

// The usage line, the free rows and slots by number, then a line per instruction: its slot,
// mnemonic, entry row, clocks from the fetch to the next fetch, and rows.
std::string summary_report(const checked_microprogram& microprogram);

}  // namespace mpsim
