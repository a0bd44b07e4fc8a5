// Any control store file, read as the machine reads it, disassembled and assembled again,
// gives the same rows, position for position (but a store of zeros, which is no source);
// otherwise the target aborts.
#include <cstdio>
#include <cstdlib>

#include "bytes.hpp"
#include "io/control_store_file.hpp"
#include "microcode/assembler.hpp"
#include "microcode/printer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mpsim;
  std::FILE* f = open_bytes(data, size);
  if (f == nullptr) return 0;
  static Machine m;
  m = Machine{};
  bool read;
  {
    TextFile file(f, "mpgm.txt");
    read = !readmpgm(m, file);
  }
  std::fclose(f);
  if (!read) return 0;
  // A store of zeros disassembles to no rows, which is no microprogram to assemble.
  bool empty = true;
  for (const auto& row : m.ms) empty = empty && mask_of(row) == 0;
  if (empty) return 0;
  Source source("dis.mc", disassemble_control_store(m, "mpgm.txt"));
  Diagnostics d;
  const microprogram p = assemble_microcode(source, d);
  if (d.has_errors()) std::abort();
  for (int row = 0; row < control_store_rows; ++row) {
    if (mask_of(p.ms[row]) != mask_of(m.ms[row])) std::abort();
  }
  return 0;
}
