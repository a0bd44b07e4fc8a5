// The control store reader on arbitrary bytes: it must read or refuse, and touch nothing
// outside the control store.
#include <cstdint>
#include <cstdio>

#include "bytes.hpp"
#include "io/control_store_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = open_bytes(data, size);
  if (f == nullptr) return 0;
  {
    static mpsim::Machine m;
    m = mpsim::Machine{};
    mpsim::TextFile file(f, "mpgm.txt");
    (void)mpsim::readmpgm(m, file);
  }
  std::fclose(f);
  return 0;
}
