// mpsim: runs the microprogram "mpgm.txt" on the object program "in.obj", both in the current
// directory, and prints the console lines of the run. Its command line is not read, but for
// exactly "-h", "--help", "--version", "--limit N" or "--limit=N": a script that passes
// anything else still gets the plain run.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "cli/programs.hpp"
#include "control/boot.hpp"
#include "control/run_loop.hpp"
#include "control/traps.hpp"
#include "io/interrupt.hpp"
#include "tools/limit.hpp"

namespace {

mpsim::Machine machine;  // zero at start: every register, word and control store byte

}  // namespace

int main(int argc, char** argv) {
  using namespace mpsim;
  const bool one = argc == 2, two = argc == 3;
  if (one && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(help_text(mpsim_command_line()).c_str(), stdout);
    return 0;
  }
  if (one && std::strcmp(argv[1], "--version") == 0) return print_version(mpsim_command_line());
  std::uint64_t budget = UINT64_MAX;
  // "--limit N" or "--limit=N"
  const char* limit = two && std::strcmp(argv[1], "--limit") == 0        ? argv[2]
                      : one && std::strncmp(argv[1], "--limit=", 8) == 0 ? argv[1] + 8
                                                                         : nullptr;
  if (limit != nullptr) {
    const std::optional<std::uint64_t> n = limit_of(limit);
    if (!n) {
      return usage_error(mpsim_command_line(), "--limit takes a number of microsteps, not \"" +
                                                   std::string(limit) + "\"");
    }
    budget = *n;
  }
  catch_interrupts();
  static Console out(stdout, isatty(STDOUT_FILENO) == 1);
  if (!tell_load_problems(boot(machine, out, ""), "mpsim")) return 1;
  const run_end end = run_sliced(machine, decode_control_store(machine), out, budget);
  if (!end.ended && end.signal == 0) stop_early(machine, out);  // at the limit
  const int status = finish(out, "mpsim");
  return end.signal != 0 ? tell_interrupt(machine, "mpsim", end.signal) : status;
}
