// A whole run on arbitrary bytes: the input up to its first "%%" line (or all of it) is the
// control store file, the rest the object program file. The run is bounded by a microstep
// budget so that an endless microprogram still ends.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "bytes.hpp"
#include "control/boot.hpp"
#include "control/decode.hpp"
#include "control/microstep.hpp"
#include "io/control_store_file.hpp"

namespace {
constexpr std::uint64_t microstep_budget = 20'000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mpsim;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t split = bytes.find("\n%%\n");
  std::string_view mpgm = bytes.substr(0, split);
  std::string_view obj = split == std::string_view::npos ? "" : bytes.substr(split + 4);

  static std::FILE* null = std::fopen("/dev/null", "w");
  static Console out(null);
  static Machine m;
  m = Machine{};
  std::FILE* mpgm_stream = open_bytes(mpgm.data(), mpgm.size());
  std::FILE* obj_stream = open_bytes(obj.data(), obj.size());
  if (mpgm_stream != nullptr && obj_stream != nullptr) {
    TextFile mpgm_file(mpgm_stream, "mpgm.txt");
    TextFile obj_file(obj_stream, "in.obj");
    if (!readmpgm(m, mpgm_file) && !load_and_reset(m, out, obj_file).error) {
      run(m, decode_control_store(m), out, microstep_budget);
    }
  }
  for (std::FILE* f : {mpgm_stream, obj_stream}) {
    if (f != nullptr) std::fclose(f);
  }
  out.flush();
  return 0;
}
