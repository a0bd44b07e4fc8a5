// Native code for microcode loops against the microstep loop without it, on arbitrary control
// stores and programs (as run_fuzz reads them: the control store file, a "%%" line, the object
// program file). Both run in the same slices, whose sizes the input also sets; the whole
// machine must agree after every slice, and the output bytes at the end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "bytes.hpp"
#include "control/boot.hpp"
#include "control/decode.hpp"
#include "control/microstep.hpp"
#include "io/control_store_file.hpp"
#include "test_support.hpp"

namespace {

using namespace mpsim;

constexpr std::uint64_t microstep_budget = 200'000;

// Console output kept in memory, to compare.
struct Kept {
  Kept() : stream(open_memstream(&bytes, &size)), out(stream) {}
  ~Kept() {
    std::fclose(stream);
    std::free(bytes);
  }
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* stream;
  Console out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find("\n%%\n");
  std::string_view mpgm = input.substr(0, split);
  std::string_view obj = split == std::string_view::npos ? "" : input.substr(split + 4);

  static Machine with, without;
  with = Machine{};
  bool loaded = false;
  {
    Kept discard;
    std::FILE* mpgm_stream = open_bytes(mpgm.data(), mpgm.size());
    std::FILE* obj_stream = open_bytes(obj.data(), obj.size());
    if (mpgm_stream != nullptr && obj_stream != nullptr) {
      TextFile mpgm_file(mpgm_stream, "mpgm.txt");
      TextFile obj_file(obj_stream, "in.obj");
      loaded = !readmpgm(with, mpgm_file) && !load_and_reset(with, discard.out, obj_file).error;
    }
    for (std::FILE* f : {mpgm_stream, obj_stream}) {
      if (f != nullptr) std::fclose(f);
    }
  }
  if (!loaded) return 0;
  without = with;
  const decoded_store store = decode_control_store(with);
  std::uint64_t seed = 1469598103934665603u;
  for (std::size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 1099511628211u;
  Kept a, b;
  for (std::uint64_t used = 0; used < microstep_budget;) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    const std::uint64_t slice = 1 + (seed >> 33) % 5000;
    const bool going = run(with, store, a.out, slice);
    if (interpret(without, store, b.out, slice) != going || !testing::same_machine(with, without))
      std::abort();
    if (!going) break;
    used += slice;
  }
  a.out.flush();
  b.out.flush();
  std::fflush(a.stream);
  std::fflush(b.stream);
  if (a.size != b.size || std::memcmp(a.bytes, b.bytes, a.size) != 0) std::abort();
  return 0;
}
