// The microcode source reader and assembler on arbitrary bytes: errors, or a control store
// file that the machine reads back as the rows assembled, every line within 78 characters.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/control_store_file.hpp"
#include "microcode/assembler.hpp"
#include "text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mpsim;
  Source source("fuzz.mc", text_of(data, size));
  Diagnostics d;
  const microprogram p = assemble_microcode(source, d);
  std::FILE* sink = std::fopen("/dev/null", "w");
  d.print(sink, source);
  std::fclose(sink);
  if (d.has_errors()) return 0;
  std::string file = control_store_file(p);
  for (std::size_t at = 0, end; at < file.size(); at = end + 1) {
    end = file.find('\n', at);
    if (end - at > 78) std::abort();  // the machine would read this line as two rows
  }
  static Machine m;
  m = Machine{};
  std::FILE* f = fmemopen(file.data(), file.size(), "r");
  TextFile text(f, "mpgm.txt");
  if (readmpgm(m, text)) std::abort();
  std::fclose(f);
  for (int row = 0; row < control_store_rows; ++row) {
    if (mask_of(m.ms[row]) != mask_of(p.ms[row])) std::abort();
  }
  return 0;
}
