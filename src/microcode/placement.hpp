// Where each row of a microcode source goes in the control store. A dispatch entry goes to the
// row that decode sends it to, "@N" to row N and the first row of the source to row 0 (the
// fetch); a row that has no jump must be followed in the control store by the row after it in
// the source, so the rows that it leads to are placed as one block in the first free rows.
#pragma once

#include "microcode/microcode.hpp"
#include "source/diagnostics.hpp"

namespace mpsim {

// Sets source_row::row of every row; false when some do not fit, which `diagnostics` says.
bool place_rows(microprogram& program, Diagnostics& diagnostics);

}  // namespace mpsim
