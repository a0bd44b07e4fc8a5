#include "control/microstep.hpp"

#include "control/alu.hpp"
#include "control/decode.hpp"
#include "support/traps.hpp"

namespace mpsim {

bool microstep(Machine& m, Console& out) {
  ++m.clock;
  if (m.mpc == 0) ++m.ninst;
  // A print trap goes on with row 0 in this same microstep.
  if (m.mpc == trap_state && !trap(m, out, IRr1(m.Ir))) return false;
  if (m.mpc == undefined_op_state) return trap(m, out, undefined_op_state);

  // Register select and bus sources see Ir as it was before this microstep loads it.
  const word ir = m.Ir;
  if (set(m, 12)) m.rx = IRr(ir);
  if (set(m, 13)) m.rx = IRr1(ir);
  if (set(m, 14)) m.rx = IRr2(ir);

  if (set(m, 5)) m.bus = m.R[m.rx];
  if (set(m, 6)) m.bus = m.Pc;
  if (set(m, 7)) m.bus = IRads(ir);
  if (set(m, 8)) m.bus = m.Mar;
  if (set(m, 9)) m.bus = m.Mdr;
  if (set(m, 10)) m.bus = m.T;
  if (set(m, 11)) m.bus = IRlow(ir);

  if (set(m, 0)) m.R[m.rx] = m.bus;
  if (set(m, 1)) m.Pc = m.bus;
  if (set(m, 2)) m.Ir = m.bus;
  if (set(m, 3)) m.Mar = m.bus;
  if (set(m, 4)) m.Mdr = m.bus;
  m.muxi2 = m.bus;

  // From here on the fields come from the newly loaded Ir.
  if (set(m, 15)) {
    m.p1 = m.R[IRr1(m.Ir)];
    m.muxi1 = m.R[IRr2(m.Ir)];
  }
  if (set(m, 16)) m.p1 = m.R[IRr1(m.Ir)];
  if (set(m, 17)) m.p1 = m.R[IRr2(m.Ir)];
  if (set(m, 18)) m.p2 = m.muxi1;
  if (set(m, 19)) m.p2 = m.muxi2;

  if (set(m, 20)) alu(m, 'p', m.p1, m.p2);
  if (set(m, 21)) alu(m, '+', m.p1, m.p2);
  if (set(m, 22)) alu(m, '-', m.p1, m.p2);
  if (set(m, 23)) alu(m, 'i', m.p1, m.p2);

  if (set(m, 24)) m.Mdr = m.M[memory_index(m.Mar)];
  if (set(m, 25)) m.M[memory_index(m.Mar)] = m.Mdr;
  if (set(m, 26)) m.Pc = wrap_add(m.Pc, 1);

  word mnext = -1;
  if (set(m, 27)) mnext = ugoto(m);
  if (set(m, 29) && !testCc(m, IRr(m.Ir))) mnext = ugoto(m);
  if (set(m, 30)) mnext = udecode(m);
  m.mpc = mnext == -1 ? m.mpc + 1 : mnext;

  if (m.mpc == 0 && m.trace != 0) {
    show(out, m);
    return out.ok();
  }
  return true;
}

void run(Machine& m, Console& out) {
  while (microstep(m, out)) {
  }
}

}  // namespace mpsim
