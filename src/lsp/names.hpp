// The names of a source as an editor follows them: where labels, instructions and test cases
// are defined and where they are used, read from the words of each line.
#pragma once

#include <string>
#include <vector>

#include "lsp/document.hpp"
#include "source/source.hpp"

namespace mpsim {

// A name where it stands: line and byte column from 1, and its length in bytes.
struct name_place {
  std::string name;
  int line, column, length;
  bool contains(int at_line, int at_column) const {
    return line == at_line && at_column >= column && at_column <= column + length;
  }
};

struct name_index {
  // Microcode: labels and dispatch entries ("fetch", "op 3") and the jumps that name them;
  // programs: labels and .equ names and the operands that name them.
  std::vector<name_place> labels, label_uses;
  // Microcode: the .instruction declarations; programs and tests: the mnemonics used.
  std::vector<name_place> mnemonics;
  std::vector<name_place> tests;  // the names of test cases, quotes included
};

name_index index_names(const Source& source, file_kind kind);

// The first place of `list` at a line and column, if any.
const name_place* place_at(const std::vector<name_place>& list, int line, int column);

}  // namespace mpsim
