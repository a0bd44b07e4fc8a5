// mpsim: runs the microprogram "mpgm.txt" on the object program "in.obj", both in the current
// directory, and prints the console lines of the run.
#include <unistd.h>

#include <cstdio>

#include "control/boot.hpp"
#include "control/microstep.hpp"

namespace {
mpsim::Machine machine;  // zero at start: every register, word and control store byte
}

int main() {
  using namespace mpsim;
  static Console out(stdout, isatty(STDOUT_FILENO) == 1);
  if (!tell_load_problems(boot(machine, out, ""), "mpsim")) return 1;
  run(machine, out);
  return finish(out, "mpsim");
}
