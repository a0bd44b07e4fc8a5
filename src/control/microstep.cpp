#include "control/microstep.hpp"

#include "control/alu.hpp"
#include "control/decode.hpp"
#include "support/traps.hpp"

namespace mpsim {

namespace {

word register_field(decoded_row::Select select, word ir) {
  switch (select) {
    case decoded_row::select_r: return IRr(ir);
    case decoded_row::select_r1: return IRr1(ir);
    default: return IRr2(ir);
  }
}

word bus_source(const Machine& m, std::uint8_t source, word ir) {
  switch (source) {
    case 5: return m.R[m.rx];
    case 6: return m.Pc;
    case 7: return IRads(ir);
    case 8: return m.Mar;
    case 9: return m.Mdr;
    case 10: return m.T;
    default: return IRlow(ir);
  }
}

}  // namespace

bool run(Machine& m, const decoded_store& store, Console& out, std::uint64_t budget) {
  for (; budget > 0; --budget) {
    ++m.clock;
    if (m.mpc == 0) ++m.ninst;
    if (m.mpc >= trap_state) {
      // A print trap goes on with row 0 in this same microstep.
      word code = m.mpc == trap_state ? IRr1(m.Ir) : undefined_op_state;
      if (!trap(m, out, code)) return false;
    }
    const decoded_row& r = store.rows[m.mpc];

    // Register select and bus sources see Ir as it was before this microstep loads it.
    const word ir = m.Ir;
    if (r.select != decoded_row::keep_rx) m.rx = register_field(r.select, ir);
    if (r.source != 0) m.bus = bus_source(m, r.source, ir);
    if (r.dests != 0) {
      if (r.dests & 1) m.R[m.rx] = m.bus;
      if (r.dests & 2) m.Pc = m.bus;
      if (r.dests & 4) m.Ir = m.bus;
      if (r.dests & 8) m.Mar = m.bus;
      if (r.dests & 16) m.Mdr = m.bus;
    }
    m.muxi2 = m.bus;

    // From here on the fields come from the newly loaded Ir.
    if (r.load_muxi1) m.muxi1 = m.R[IRr2(m.Ir)];
    if (r.p1 != 0) m.p1 = m.R[r.p1 == 17 ? IRr2(m.Ir) : IRr1(m.Ir)];
    if (r.p2 != 0) m.p2 = r.p2 == 18 ? m.muxi1 : m.muxi2;
    if (r.alu != 0) alu(m, r.alu, m.p1, m.p2);

    if (r.read) m.Mdr = m.M[memory_index(m.Mar)];
    if (r.write) m.M[memory_index(m.Mar)] = m.Mdr;
    if (r.count_pc) m.Pc = wrap_add(m.Pc, 1);

    switch (r.next) {
      case decoded_row::step: m.mpc += 1; break;
      case decoded_row::jump: m.mpc = r.target; break;
      case decoded_row::jump_unless: m.mpc = testCc(m, IRr(m.Ir)) ? m.mpc + 1 : r.target; break;
      case decoded_row::dispatch: m.mpc = udecode(m.Ir); break;
    }

    if (m.mpc == 0 && m.trace != 0) {
      show(out, m);
      if (!out.ok()) return false;
    }
  }
  return true;
}

}  // namespace mpsim
