// Assembling programs from strings, with the messages as the programs print them.
#pragma once

#include <cstdio>
#include <string>

#include "program/program_assembler.hpp"

namespace mpsim::testing {

inline std::string printed(const Diagnostics& d, const Source& source) {
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&buf, &size);
  d.print(f, source);
  std::fclose(f);
  std::string s(buf, size);
  std::free(buf);
  return s;
}

inline const instruction_set& bundled_isa() {
  static const instruction_set isa = *load_instruction_set("", "test");
  return isa;
}

struct AssembledProgram {
  std::string file;      // in.obj
  std::string messages;  // every error and warning, as printed
  bool ok;
};

inline AssembledProgram assemble_s(const std::string& text,
                                   const instruction_set& isa = bundled_isa()) {
  Source source("t.s", text);
  Diagnostics d;
  assembled_program p = assemble_program(source, isa, d);
  return {object_program_file(p), printed(d, source), !d.has_errors()};
}

}  // namespace mpsim::testing
