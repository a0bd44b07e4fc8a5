#include "control/boot.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/control_store_file.hpp"
#include "support/text_file.hpp"

namespace mpsim {

LoadResult boot(Machine& m, Console& out, const std::string& dir) {
  const std::string prefix = dir.empty() ? "" : dir + "/";
  {
    TextFile mpgm((prefix + "mpgm.txt").c_str());
    if (mpgm.failed()) return LoadResult{mpgm.failure(), {}};
    if (auto error = readmpgm(m, mpgm)) return LoadResult{error, {}};
  }
  m.trace = 1;
  m.core = 0;
  LoadResult result;
  {
    TextFile obj((prefix + "in.obj").c_str());
    if (obj.failed()) return LoadResult{obj.failure(), {}};
    result = loadprogram(m, obj, out);
  }
  m.Pc = 0;
  m.Z = 0;
  m.S = 0;
  m.mpc = 0;
  m.clock = 0;
  m.ninst = 0;
  return result;
}

int finish(Console& out, const char* program) {
  if (out.flush()) return 0;
  if (out.error() != EPIPE) {
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", program,
                 std::strerror(out.error()));
  }
  return 1;
}

}  // namespace mpsim
