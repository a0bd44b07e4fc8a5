// Any object program that loads, disassembled with the bundled instruction set and assembled
// again, loads the same memory, dump request, trace flag and last address; otherwise abort.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bytes.hpp"
#include "program/program_assembler.hpp"
#include "program/program_printer.hpp"

// Loads the input into one machine, prints it as source with the help of the loader's trace,
// assembles that and loads the result into a second machine, so the same loader stands at both
// ends. Input that the loader refuses ends the run early; from there on an assembler error aborts
// as well.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mpsim;
  static const instruction_set isa = *load_instruction_set("", "fuzz");
  std::FILE* f = open_bytes(data, size);
  if (f == nullptr) return 0;
  static Machine original, again;
  original = Machine{};
  object_program_trace trace;
  LoadResult loaded;
  {
    TextFile file(f, "in.obj");
    loaded = fill_memory(original, file, &trace);
  }
  std::fclose(f);
  if (loaded.error) return 0;
  Source source("dis.s", disassemble_object_program(original, trace, loaded, isa, "in.obj"));
  Diagnostics d;
  const assembled_program p = assemble_program(source, isa, d);
  if (d.has_errors()) std::abort();
  std::string file = object_program_file(p);
  // The machine is static, so memory left from the last input would show up in the memcmp below.
  again = Machine{};
  std::FILE* g = fmemopen(file.data(), file.size(), "r");
  LoadResult back;
  {
    TextFile text(g, "in.obj");
    back = fill_memory(again, text, nullptr);
  }
  std::fclose(g);
  if (back.error || back.ip != loaded.ip || std::memcmp(again.M, original.M, sizeof again.M) != 0 ||
      again.core != original.core || again.start != original.start ||
      again.nbyte != original.nbyte || again.trace != original.trace) {
    std::abort();
  }
  return 0;
}
