// The object program reader on arbitrary bytes: it must load or refuse, store only inside
// memory, and always end.
#include <cstdint>
#include <cstdio>

#include "bytes.hpp"
#include "io/console.hpp"
#include "io/object_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = open_bytes(data, size);
  if (f == nullptr) return 0;
  static std::FILE* null = std::fopen("/dev/null", "w");
  static mpsim::Console out(null);
  {
    static mpsim::Machine m;
    m = mpsim::Machine{};
    mpsim::TextFile file(f, "in.obj");
    (void)mpsim::loadprogram(m, file, out);
    out.flush();
  }
  std::fclose(f);
  return 0;
}
