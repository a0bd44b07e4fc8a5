// The microassembler: a microcode source in, the control store file that the machine reads out.
#pragma once

#include <string>

#include "microcode/microcode.hpp"
#include "source/diagnostics.hpp"
#include "source/source.hpp"

namespace mpsim {

// Parses, places the rows, resolves the jumps and fills the control store; errors and
// warnings (what the machine would silently resolve or discard) go to `diagnostics`.
microprogram assemble_microcode(const Source& source, Diagnostics& diagnostics);

// "mpgm.txt": the count line, then each row with its number in characters 0..3, its positions
// in 4..39 and its source as a comment where it fits; no line is longer than 78 characters, so
// that the machine reads no line as two rows.
std::string control_store_file(const microprogram& program);

// Each row in use: its number, the positions the assembler chose, its source line and text.
std::string microcode_listing(const microprogram& program);

}  // namespace mpsim
