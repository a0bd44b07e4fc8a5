// The microassembler: a microcode source in, the control store file that the machine reads out.
#pragma once

#include <string>
#include <string_view>

#include "microcode/microcode.hpp"
#include "source/diagnostics.hpp"
#include "source/source.hpp"

namespace mpsim {

// A microcode source is a file whose name ends in ".mc", in any case ("ADA.MC" too); any other
// is read as the machine reads a control store file.
bool is_microcode_source(std::string_view path);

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
