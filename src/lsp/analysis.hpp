// What the server knows of an open file, worked out again after every change: its words, its
// messages, and what it was assembled to; for a program or a test file, the instruction set
// it names.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "check/finding.hpp"
#include "lsp/document.hpp"
#include "lsp/names.hpp"
#include "microcode/microcode.hpp"
#include "program/instruction_set.hpp"
#include "program/program_assembler.hpp"
#include "source/diagnostics.hpp"
#include "source/source.hpp"

namespace mpsim {

// The text of a file by its path: the editor's, where it has the file open, else the disk's;
// nothing, with why in words, where it is not read.
using file_reader =
    std::function<std::optional<std::string>(const std::string& path, std::string& why)>;

// An instruction set as a program or a test file sees it.
struct named_isa {
  std::optional<Source> source;  // none: it could not be read
  std::string uri;               // empty for the bundled set
  microprogram assembled;        // for the .instruction lines and the clocks
  std::optional<instruction_set> isa;
};

struct analysis {
  Source source;
  file_kind kind;
  name_index names;
  Diagnostics diagnostics;    // the assembler's, or the test file reader's
  findings checks;            // microcode that assembles: what the checker finds in its rows
  microprogram assembled;     // microcode: the rows and where placement put them
  assembled_program program;  // a program: its records and their addresses
  std::optional<named_isa> isa;
};

analysis analyse(const document& d, const file_reader& read);

}  // namespace mpsim
