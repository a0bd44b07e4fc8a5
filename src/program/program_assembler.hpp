// The program assembler: a program in the mnemonics of an instruction set (".s") in, the
// object program file that the loader reads out.
//
//   # comment
//           .isa "isa.mc"       # else the instruction set given, or the bundled one
//   start:  LDI R0, 5
//   loop:   PRINT
//           SUB R0, R4
//           BR ge, loop
//           i 7 8 0 0           # any record, as the loader reads it
//           .org 100
//   data:   .word 1, -2, 0x10, 'A'
//           .equ result, 110    # a name for a value
//           .dump data, 4
//           .trace
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "machine/machine.hpp"
#include "program/instruction_set.hpp"
#include "source/diagnostics.hpp"
#include "source/source.hpp"

namespace mpsim {

// One record of the object program, and the source line it comes from (0: none).
struct object_record {
  char tag;
  std::vector<word> operands;
  int line = 0;
  std::string comment;  // the statement, for a "#word" beside the record
  word address = 0;     // where an "i" or "w" record stores
};

struct assembled_program {
  std::vector<object_record> records;  // the end record last
  std::string isa_path;                // what `.isa` names, if it does (as written)
};

// The path that `.isa` names in `source`, if it names one; a malformed `.isa` is left for the
// assembler to report.
std::optional<std::string> isa_directive(const Source& source);

// Assembles `source` by the instructions of `isa`; errors and warnings go to `diagnostics`.
assembled_program assemble_program(const Source& source, const instruction_set& isa,
                                   Diagnostics& diagnostics);

// "in.obj": a record a line with the statement as a "#word" comment (none when the comments
// would take the loader past its 1000 tag words), and the end record.
std::string object_program_file(const assembled_program& program);

// Each stored word: its address, the word in hex, and its source line.
std::string program_listing(const assembled_program& program, const Source& source);

}  // namespace mpsim
