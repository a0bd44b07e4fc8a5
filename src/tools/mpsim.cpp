// mpsim: runs the microprogram "mpgm.txt" on the object program "in.obj", both in the current
// directory, and prints the console lines of the run.
#include <unistd.h>

#include "control/boot.hpp"
#include "control/run_loop.hpp"
#include "io/interrupt.hpp"

namespace {
mpsim::Machine machine;  // zero at start: every register, word and control store byte
}

int main() {
  using namespace mpsim;
  catch_interrupts();
  static Console out(stdout, isatty(STDOUT_FILENO) == 1);
  if (!tell_load_problems(boot(machine, out, ""), "mpsim")) return 1;
  const run_end end = run_sliced(machine, decode_control_store(machine), out);
  const int status = finish(out, "mpsim");
  return end.signal != 0 ? tell_interrupt(machine, "mpsim", end.signal) : status;
}
