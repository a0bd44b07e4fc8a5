// The program disassembler: an object program as the loader loads it, written as source in
// the mnemonics of an instruction set, which assembles back to the same memory.
#pragma once

#include <string>

#include "io/object_file.hpp"
#include "machine/machine.hpp"
#include "program/instruction_set.hpp"

namespace mpsim {

// Every stored word in address order: an instruction of `isa` where the word matches a form,
// the record's numbers where it matches none, `.word` for data; labels for the addresses that
// instructions name, `.org` where the addresses jump, then the dump and trace requests. `m`,
// `trace` and `loaded` are what the loader left of the file.
std::string disassemble_object_program(const Machine& m, const object_program_trace& trace,
                                       const LoadResult& loaded, const instruction_set& isa,
                                       const std::string& file);

}  // namespace mpsim
