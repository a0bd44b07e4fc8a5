// The disassembler: a control store as microcode source, which assembles back to the same
// rows, position for position.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "machine/machine.hpp"

namespace mpsim {

// Every row of `m.ms` that asserts a position, placed with "@N", with the dispatch entries and
// the targets of jumps labelled, in compound transfers where they apply and by position
// numbers only where nothing else gives the row back; row 0 as an empty row where no row
// asserts anything. `file` names the source in a comment. `labels` are the labels that a
// source gave each row, which the rows keep (the first names the row in jumps); a row without
// is named as above.
using row_labels = std::array<std::vector<std::string>, control_store_rows>;
std::string disassemble_control_store(const Machine& m, const std::string& file,
                                      const row_labels& labels = {});

}  // namespace mpsim
