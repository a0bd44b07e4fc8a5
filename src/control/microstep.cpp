#include "control/microstep.hpp"

#include "control/alu.hpp"
#include "support/traps.hpp"

namespace mpsim {

bool run(Machine& m, const decoded_store& store, Console& out, std::uint64_t budget) {
  // The registers and latches that a clock touches live in locals, where the compiler can
  // keep them in machine registers; the record is brought up to date before anything else
  // reads it (a trap, a trace line) and when the loop ends. muxi2 is a copy of the bus taken
  // in every microstep before anything reads it, so the bus stands for it.
  word Pc = m.Pc, Ir = m.Ir, Mar = m.Mar, Mdr = m.Mdr, bus = m.bus, muxi1 = m.muxi1;
  word p1 = m.p1, p2 = m.p2, T = m.T, Z = m.Z, S = m.S, mpc = m.mpc, rx = m.rx;
  std::int64_t clock = m.clock, ninst = m.ninst;
  word* const R = m.R;
  word* const M = m.M;
  auto save = [&] {
    m.Pc = Pc, m.Ir = Ir, m.Mar = Mar, m.Mdr = Mdr, m.bus = bus, m.muxi1 = muxi1, m.muxi2 = bus;
    m.p1 = p1, m.p2 = p2, m.T = T, m.Z = Z, m.S = S, m.mpc = mpc, m.rx = rx;
    m.clock = clock, m.ninst = ninst;
  };

  for (; budget > 0; --budget) {
    ++clock;
    if (static_cast<std::uint32_t>(mpc - 1) >= control_store_rows - 1) {  // 0, 34 or 35
      if (mpc == 0) {
        ++ninst;
      } else {
        // A print trap goes on with row 0 in this same microstep.
        save();
        if (!trap(m, out, mpc == trap_state ? IRr1(Ir) : undefined_op_state)) return false;
        mpc = m.mpc;
      }
    }
    const decoded_row& r = store.rows[mpc];

    // Register select and bus sources see Ir as it was before this microstep loads it.
    if (r.groups & decoded_row::bus_group) {
      if (r.select_shift != 0) rx = (Ir >> r.select_shift) & 7;
      if (r.source != 0) {
        if (r.source == 5) bus = R[rx];
        else if (r.source == 6) bus = Pc;
        else if (r.source == 7) bus = IRads(Ir);
        else if (r.source == 8) bus = Mar;
        else if (r.source == 9) bus = Mdr;
        else if (r.source == 10) bus = T;
        else bus = IRlow(Ir);
      }
      if (r.dests != 0) {
        if (r.dests & 1) R[rx] = bus;
        if (r.dests & 2) Pc = bus;
        if (r.dests & 4) Ir = bus;
        if (r.dests & 8) Mar = bus;
        if (r.dests & 16) Mdr = bus;
      }
    }

    // From here on the fields come from the newly loaded Ir.
    if (r.groups & decoded_row::alu_group) {
      if (r.load_muxi1) muxi1 = R[IRr2(Ir)];
      if (r.p1_shift != 0) p1 = R[(Ir >> r.p1_shift) & 7];
      if (r.p2 != 0) p2 = r.p2 == 18 ? muxi1 : bus;
      if (r.alu != 0) alu(r.alu, p1, p2, T, Z, S);
    }

    if (r.groups & decoded_row::memory_group) {
      if (r.read) Mdr = M[memory_index(Mar)];
      if (r.write) M[memory_index(Mar)] = Mdr;
      if (r.count_pc) Pc = wrap_add(Pc, 1);
    }

    if (r.next == decoded_row::step) mpc += 1;
    else if (r.next == decoded_row::jump) mpc = r.target;
    else if (r.next == decoded_row::jump_unless) mpc = testCc(Z, S, IRr(Ir)) ? mpc + 1 : r.target;
    else mpc = udecode(Ir);

    if (mpc == 0 && m.trace != 0) {
      save();
      show(out, m);
      if (!out.ok()) return false;
    }
  }
  save();
  return true;
}

}  // namespace mpsim
