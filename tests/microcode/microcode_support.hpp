// Assembling microcode from a string, with the messages as the programs print them.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

#include "microcode/assembler.hpp"

namespace mpsim::testing {

struct Assembled {
  microprogram program;
  std::string messages;  // every error and warning, as printed
  bool ok;
};

inline Assembled assemble(const std::string& text) {
  Source source("t.mc", text);
  Diagnostics d;
  Assembled a{assemble_microcode(source, d), "", !d.has_errors()};
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&buf, &size);
  d.print(f, source);
  std::fclose(f);
  a.messages.assign(buf, size);
  std::free(buf);
  return a;
}

inline position_mask positions_of(std::initializer_list<int> asserted) {
  position_mask m = 0;
  for (int pos : asserted) m |= bit(pos);
  return m;
}

}  // namespace mpsim::testing
