// Random microprograms and object programs run through the decoded microstep and through a
// plain model written straight from the table of positions; the whole machine state must agree
// after every microstep, and so must every console line.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "control/decode.hpp"
#include "control/microstep.hpp"
#include "io/control_store_file.hpp"
#include "test_support.hpp"

namespace mpsim {
namespace {

using testing::Captured;
using testing::Random;
using testing::TextOf;

// A format with a single conversion ignores b, as printf allows surplus arguments. Conversions
// must be of long long size.
std::string printed(const char* format, long long a, long long b = 0) {
  char line[64];
  std::snprintf(line, sizeof line, format, a, b);
  return line;
}

// The model: one microstep, position by position, in the order of the clock. It keeps its
// own copy of the machine and writes the console lines it expects with printf's formats.
struct Model {
  Machine m;
  std::string out;

  // mpc must name a stored row here: step() deals with 34 and 35 before it first asks.
  bool asserted(int pos) const { return m.ms[m.mpc][pos] == '1'; }
  word field(int pos, int weight) const { return asserted(pos) ? weight : 0; }

  void alu(int op) {
    // Unsigned arithmetic wraps where signed overflow would be undefined: INT32_MAX + 1 gives
    // INT32_MIN.
    auto u = [](word v) { return static_cast<std::uint32_t>(v); };
    if (op == 20) m.T = m.p1;
    if (op == 21) m.T = static_cast<word>(u(m.p1) + u(m.p2));
    if (op == 22) m.T = static_cast<word>(u(m.p1) - u(m.p2));
    if (op == 23) m.T = static_cast<word>(u(m.p1) + 1);
    m.Z = m.T == 0;
    m.S = m.T < 0;
  }

  bool condition(word code) const {
    switch (code) {
      case 0: return true;
      case 1: return m.Z == 1;
      case 2: return m.Z == 0;
      case 3: return m.S == 1;
      case 4: return m.S == 1 || m.Z == 1;
      case 5: return m.S == 0 || m.Z == 1;
      case 6: return m.S == 0;
      default: return false;
    }
  }

  word decode() const {
    const word op_targets[8] = {3, 6, 24, 26, 35, 35, 35, 35};
    const word xop_targets[9] = {17, 10, 13, 19, 21, 22, 28, 29, 34};
    word op = (m.Ir >> 13) & 7, xop = (m.Ir >> 9) & 15;
    // The xop table ends at 8, so larger codes must be caught before the lookup. 0xf000 has op 7
    // and xop 8, which gives 34.
    return op != 7 ? op_targets[op] : xop > 8 ? 35 : xop_targets[xop];
  }

  void stop() {
    if (m.core != 0) {
      // A negative nbyte prints nothing, and long long keeps the sum from overflowing.
      for (long long a = m.start; a < static_cast<long long>(m.start) + m.nbyte; ++a) {
        out += printed("%4lld %4llx\n", a, static_cast<std::uint32_t>(m.M[a]));
      }
    }
    if (m.ninst > 0) {
      char line[128];
      // The quotient passes through float, which can show in the output: 16777217 clocks for one
      // instruction print as 16777216.000000.
      std::snprintf(line, sizeof line, "%lld instructions %lld clocks CPI = %f\n",
                    static_cast<long long>(m.ninst), static_cast<long long>(m.clock),
                    static_cast<double>(static_cast<float>(static_cast<double>(m.clock) /
                                                           static_cast<double>(m.ninst))));
      out += line;
    }
  }

  // False when the run has ended.
  bool step() {
    ++m.clock;
    // Tested before the trap below can set mpc to 0, so a row 0 entered from the trap adds no
    // instruction here.
    if (m.mpc == 0) ++m.ninst;
    if (m.mpc == 34) {
      word code = (m.Ir >> 6) & 7;
      // Code 0 ends the run without a message, 1 prints R0 and goes on with row 0 in this same
      // microstep, and any other reports undef opcode and ends the run.
      if (code != 1) {
        if (code != 0) out += "undef opcode\n";
        stop();
        return false;
      }
      out += printed("%lld\n", m.R[0]);
      m.mpc = 0;
    }
    if (m.mpc == 35) {
      out += "undef opcode\n";
      stop();
      return false;
    }
    // Position 2 may replace Ir below. The register selects and the bus fields use this old word;
    // r1, r2, the condition and the decode use the new one.
    const word ir = m.Ir;
    if (asserted(12)) m.rx = (ir >> 10) & 7;
    if (asserted(13)) m.rx = (ir >> 6) & 7;
    if (asserted(14)) m.rx = (ir >> 3) & 7;
    // The sources are tried in order and the last asserted one wins: with 5 and 9 the bus holds
    // Mdr. With none it keeps its value from an earlier microstep.
    if (asserted(5)) m.bus = m.R[m.rx];
    if (asserted(6)) m.bus = m.Pc;
    if (asserted(7)) m.bus = ir & 1023;
    if (asserted(8)) m.bus = m.Mar;
    if (asserted(9)) m.bus = m.Mdr;
    if (asserted(10)) m.bus = m.T;
    if (asserted(11)) m.bus = ir & 7;
    if (asserted(0)) m.R[m.rx] = m.bus;
    if (asserted(1)) m.Pc = m.bus;
    if (asserted(2)) m.Ir = m.bus;
    if (asserted(3)) m.Mar = m.bus;
    if (asserted(4)) m.Mdr = m.bus;
    m.muxi2 = m.bus;
    word r1 = (m.Ir >> 6) & 7, r2 = (m.Ir >> 3) & 7;
    if (asserted(15)) m.p1 = m.R[r1], m.muxi1 = m.R[r2];
    if (asserted(16)) m.p1 = m.R[r1];
    if (asserted(17)) m.p1 = m.R[r2];
    if (asserted(18)) m.p2 = m.muxi1;
    if (asserted(19)) m.p2 = m.muxi2;
    // Each operation reads only p1 and p2, so of several the highest position decides T and the
    // flags.
    for (int op = 20; op <= 23; ++op) {
      if (asserted(op)) alu(op);
    }
    // Mar may be new from this row; the mask wraps it, so -1 reads word 1023. With 24 and 25 both
    // asserted, the word just read is written back.
    if (asserted(24)) m.Mdr = m.M[m.Mar & 1023];
    if (asserted(25)) m.M[m.Mar & 1023] = m.Mdr;
    if (asserted(26)) m.Pc = static_cast<word>(static_cast<std::uint32_t>(m.Pc) + 1);
    word target = field(31, 16) + field(32, 8) + field(33, 4) + field(34, 2) + field(35, 1);
    // -1 stands for no jump. 29 jumps when its condition fails, on flags this row may just have
    // set, and 30 overrides both 27 and 29.
    word next = -1;
    if (asserted(27)) next = target;
    if (asserted(29) && !condition((m.Ir >> 10) & 7)) next = target;
    if (asserted(30)) next = decode();
    m.mpc = next == -1 ? m.mpc + 1 : next;
    if (m.mpc == 0 && m.trace != 0) {
      char line[160];
      word op = (m.Ir >> 13) & 7;
      std::snprintf(line, sizeof line,
                    "PC %4d IR %4x op %d xop %d R0 %d R1 %d R2 %d R7 %d Z %d S %d\n", m.Pc,
                    static_cast<unsigned>(m.Ir), op, op == 7 ? (m.Ir >> 9) & 15 : 0, m.R[0], m.R[1],
                    m.R[2], m.R[7], m.Z, m.S);
      out += line;
    }
    return true;
  }
};

void expect_same(const Machine& a, const Machine& b) {
  EXPECT_EQ(a.mpc, b.mpc);
  EXPECT_EQ(a.clock, b.clock);
  EXPECT_EQ(a.ninst, b.ninst);
  EXPECT_EQ(a.Pc, b.Pc);
  EXPECT_EQ(a.Ir, b.Ir);
  EXPECT_EQ(a.Mar, b.Mar);
  EXPECT_EQ(a.Mdr, b.Mdr);
  EXPECT_EQ(a.bus, b.bus);
  EXPECT_EQ(a.muxi1, b.muxi1);
  EXPECT_EQ(a.muxi2, b.muxi2);
  EXPECT_EQ(a.p1, b.p1);
  EXPECT_EQ(a.p2, b.p2);
  EXPECT_EQ(a.T, b.T);
  EXPECT_EQ(a.Z, b.Z);
  EXPECT_EQ(a.S, b.S);
  EXPECT_EQ(a.rx, b.rx);
  for (int i = 0; i < register_count; ++i) EXPECT_EQ(a.R[i], b.R[i]) << "R" << i;
  for (int i = 0; i < memory_words; ++i) EXPECT_EQ(a.M[i], b.M[i]) << "M[" << i << "]";
}

// Loads a random case: rows and memory, and a start state of the datapath as any earlier
// microsteps might have left it.
void random_machine(Random& rnd, Machine& m) {
  m = Machine{};
  if (rnd.below(3) == 0) {
    TextOf text(rnd.control_store_file(), "mpgm.txt");
    // A nonzero result replaces the machine by an empty one, whose rows assert nothing.
    if (readmpgm(m, text.file())) m = Machine{};
  } else {
    for (int i = 0, n = rnd.below(35); i < n; ++i) rnd.row(m.ms[i]);
  }
  for (int a = 0; a < memory_words; ++a) {
    m.M[a] = rnd.below(3) == 0 ? rnd.any_word() : static_cast<word>(rnd.raw() & 0xffff);
  }
  for (word& r : m.R) r = rnd.any_word();
  m.Pc = rnd.below(1024), m.Ir = rnd.any_word(), m.Mar = rnd.any_word(), m.Mdr = rnd.any_word();
  // muxi2 equals the bus and, below, the flags follow T, as a full microstep leaves them.
  m.bus = m.muxi2 = rnd.any_word();
  m.muxi1 = rnd.any_word(), m.p1 = rnd.any_word(), m.p2 = rnd.any_word(), m.T = rnd.any_word();
  m.Z = m.T == 0, m.S = m.T < 0;
  m.rx = rnd.below(8);
  // 34 and 35 are included, so a trial can also start in the trap or the undefined state.
  m.mpc = rnd.below(36);
  m.trace = 1;
  if (rnd.below(2)) m.core = 1, m.start = rnd.below(1000), m.nbyte = rnd.below(25) - 5;
}

TEST(MicrostepModel, DecodedMicrostepAgreesWithThePlainModel) {
  Random rnd(20261222);
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    Machine m;
    random_machine(rnd, m);
    // The copy must be taken before run() changes m.
    Model model{m, ""};
    Captured console;
    const decoded_store store = decode_control_store(m);
    bool going = true;
    // A microprogram may loop without end, so a trial gives up after about 3000 microsteps.
    for (int steps = 0; going && steps < 3000;) {
      // Budgets of one and of many microsteps: the loop must agree whichever way it is entered.
      int budget = rnd.below(3) == 0 ? 1 + rnd.below(50) : 1;
      going = run(m, store, console.out(), static_cast<std::uint64_t>(budget));
      bool model_going = true;
      // The model stops with part of the budget unused when its run ends, and run() must do the
      // same for the clocks to agree.
      for (int i = 0; i < budget && model_going; ++i) model_going = model.step();
      ASSERT_EQ(going, model_going);
      expect_same(m, model.m);
      // Once the states differ, later steps would only carry the first difference on.
      if (::testing::Test::HasFailure()) return;
      steps += budget;
    }
    EXPECT_EQ(console.text(), model.out);
  }
}

}  // namespace
}  // namespace mpsim
