// The debugger's command reader on arbitrary lines, driving a session on the bundled example
// of the sum, each command within a small number of microsteps.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "debugger/commands.hpp"
#include "text.hpp"

namespace {

// A directory with the files of examples/sum, made once.
std::string session_dir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/mpsim-debugger-fuzz-XXXXXX";
    const std::string d = mkdtemp(pattern);
    for (const char* name : {"mpgm.txt", "in.obj"}) {
      std::ifstream in(std::string(MPSIM_SOURCE_DIR) + "/examples/sum/" + name, std::ios::binary);
      std::ofstream(d + "/" + name, std::ios::binary) << in.rdbuf();
    }
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mpsim;
  static const instruction_set isa = *load_instruction_set("", "fuzz");
  std::string printed;
  Console out(&printed);
  Session session(session_dir(), out, isa);
  session.command_limit = 1000;
  if (session.load().error) std::abort();
  Commands commands(session, out, nullptr);
  const std::string text = text_of(data, size);
  int lines = 0;
  for (std::size_t at = 0; at <= text.size() && lines < 64; ++lines) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (!commands.execute(text.substr(at, end - at))) break;
    at = end + 1;
    if (printed.size() > (1 << 20)) printed.clear();
  }
  return 0;
}
