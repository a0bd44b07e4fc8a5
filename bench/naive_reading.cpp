// The yardstick of bench/run: the machine read naively, every position of the row tested in
// every microstep in the order of the clock, with nothing decoded ahead, and the trace line
// printed by its format. It runs the current directory as mpsim does and prints the same
// bytes; nothing but the benchmarks uses it.
#include <cstdio>

#include "control/alu.hpp"
#include "control/boot.hpp"
#include "control/decode.hpp"
#include "control/traps.hpp"
#include "io/console.hpp"
#include "machine/instruction_word.hpp"

using namespace mpsim;

// 1 when position `pos` of the row holds "1"; any other character leaves it unasserted.
word set(const Row& row, int pos) { return row[pos] == '1'; }

// The next-address field, positions 31 (weight 16) to 35 (weight 1).
word ugoto(const Row& row) {
  word field = 0;
  for (int pos = 31; pos <= 35; ++pos) field = 2 * field + set(row, pos);
  return field;
}

int main() {
  static Machine m{};
  Console out(stdout);
  const LoadResult loaded = boot(m, out, "");
  if (!tell_load_problems(loaded, "naive-reading")) return 2;
  for (;;) {
    ++m.clock;
    if (m.mpc == 0) ++m.ninst;
    if (m.mpc == trap_state && !trap(m, out, IRr1(m.Ir))) break;
    if (m.mpc == undefined_op_state && !trap(m, out, undefined_op_state)) break;
    const Row& row = m.ms[m.mpc];
    const word ir = m.Ir;  // select and the bus sources read Ir as it was
    if (set(row, 12)) m.rx = IRr(ir);
    if (set(row, 13)) m.rx = IRr1(ir);
    if (set(row, 14)) m.rx = IRr2(ir);
    if (set(row, 5)) m.bus = m.R[m.rx];
    if (set(row, 6)) m.bus = m.Pc;
    if (set(row, 7)) m.bus = IRads(ir);
    if (set(row, 8)) m.bus = m.Mar;
    if (set(row, 9)) m.bus = m.Mdr;
    if (set(row, 10)) m.bus = m.T;
    if (set(row, 11)) m.bus = ir & 7;
    if (set(row, 0)) m.R[m.rx] = m.bus;
    if (set(row, 1)) m.Pc = m.bus;
    if (set(row, 2)) m.Ir = m.bus;
    if (set(row, 3)) m.Mar = m.bus;
    if (set(row, 4)) m.Mdr = m.bus;
    m.muxi2 = m.bus;
    if (set(row, 15)) m.p1 = m.R[IRr1(m.Ir)], m.muxi1 = m.R[IRr2(m.Ir)];
    if (set(row, 16)) m.p1 = m.R[IRr1(m.Ir)];
    if (set(row, 17)) m.p1 = m.R[IRr2(m.Ir)];
    if (set(row, 18)) m.p2 = m.muxi1;
    if (set(row, 19)) m.p2 = m.muxi2;
    if (set(row, 20)) alu('p', m.p1, m.p2, m.T, m.Z, m.S);
    if (set(row, 21)) alu('+', m.p1, m.p2, m.T, m.Z, m.S);
    if (set(row, 22)) alu('-', m.p1, m.p2, m.T, m.Z, m.S);
    if (set(row, 23)) alu('i', m.p1, m.p2, m.T, m.Z, m.S);
    if (set(row, 24)) m.Mdr = m.M[memory_index(m.Mar)];
    if (set(row, 25)) m.M[memory_index(m.Mar)] = m.Mdr;
    if (set(row, 26)) m.Pc = wrap_add(m.Pc, 1);
    word next = -1;
    if (set(row, 27)) next = ugoto(row);
    if (set(row, 29) && !testCc(m.Z, m.S, IRr(m.Ir))) next = ugoto(row);
    if (set(row, 30)) next = udecode(m.Ir);
    m.mpc = next == -1 ? m.mpc + 1 : next;
    if (m.mpc == 0 && m.trace != 0) {
      char* line = out.line();
      const word op = IRop(m.Ir);
      line += std::snprintf(line, Console::max_line,
                            "PC %4d IR %4x op %d xop %d R0 %d R1 %d R2 %d R7 %d Z %d S %d\n", m.Pc,
                            static_cast<unsigned>(m.Ir), op, op == 7 ? IRxop(m.Ir) : 0, m.R[0],
                            m.R[1], m.R[2], m.R[7], m.Z, m.S);
      out.end_line(line);
    }
  }
  return finish(out, "naive-reading");
}
