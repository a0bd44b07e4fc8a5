// The program source reader and assembler on arbitrary bytes, with the bundled instruction
// set: errors, or an object program that the loader loads.
#include <cstdio>
#include <cstdlib>

#include "io/object_file.hpp"
#include "program/program_assembler.hpp"
#include "text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mpsim;
  static const instruction_set isa = *load_instruction_set("", "fuzz");
  Source source("fuzz.s", text_of(data, size));
  Diagnostics d;
  const assembled_program p = assemble_program(source, isa, d);
  std::FILE* sink = std::fopen("/dev/null", "w");
  d.print(sink, source);
  std::fclose(sink);
  if (d.has_errors()) return 0;
  std::string file = object_program_file(p);
  static Machine m;
  m = Machine{};
  std::FILE* f = fmemopen(file.data(), file.size(), "r");
  TextFile text(f, "in.obj");
  const LoadResult loaded = fill_memory(m, text, nullptr);
  std::fclose(f);
  if (loaded.error || loaded.warning) std::abort();  // the assembler wrote what the loader refuses
  return 0;
}
