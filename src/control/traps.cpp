/*
 * Acts on a trap's code: a print goes on at microaddress 0 while output works, any other code ends
 * in the closing lines.
 */
#include "control/traps.hpp"

#include <cstdint>

#include "io/format.hpp"

namespace mpsim {

bool trap(Machine& m, Console& out, word code) {
  if (code == trap_print) {
    print_trap_line(out, m.R[0]);
    m.mpc = 0;
    return out.ok();
  }
  if (code != trap_stop) undef_opcode_line(out);
  stop(m, out);
  return false;
}

void stop(const Machine& m, Console& out) {
  if (m.core != 0) dump(m, out, m.start, m.nbyte);
  report(m, out);
}

void stop_early(const Machine& m, Console& out) {
  char* p = put_text(out.line(), "stopped after ");
  p = put_dec(p, m.clock);
  out.end_line(put_text(p, " microsteps\n"));
  stop(m, out);
}

void report(const Machine& m, Console& out) { statistics_line(out, "", m.ninst, m.clock); }

void dump(const Machine& m, Console& out, word ads, word n) {
  // Counting in 64 bits keeps ads + n from overflowing near the top of word's range; an n of zero
  // or less prints nothing.
  for (std::int64_t a = ads; a < std::int64_t{ads} + n; ++a) {
    dump_line(out, static_cast<word>(a), m.M[memory_index(static_cast<word>(a))]);
  }
}

}  // namespace mpsim
