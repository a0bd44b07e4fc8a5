/*
 * Calls trap directly on machines set by hand and checks its return value, which tells whether the
 * run goes on, and the exact text it prints. A print returns to row 0; a run that ends prints an
 * optional message, an optional memory dump and a statistics line, in that order.
 */
#include "control/traps.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace mpsim {
namespace {

using testing::Captured;

TEST(Trap, PrintTrapGoesOn) {
  Machine m{};
  Captured console;
  m.R[0] = -7;
  m.mpc = 34;
  EXPECT_TRUE(trap(m, console.out(), 1));
  EXPECT_EQ(m.mpc, 0);
  EXPECT_EQ(console.text(), "-7\n");
}

TEST(Trap, EveryOtherCodeEndsTheRunWithItsClosingLines) {
  // A count of 0 or -4 dumps nothing although core is set. The ratio is a single-precision value:
  // 49 / 3 prints as 16.333334, where a double would print 16.333333.
  const struct {
    word code, core, start, nbyte;
    const char* output;
  } cases[] = {
      {0, 0, 0, 0, "3 instructions 49 clocks CPI = 16.333334\n"},
      {0, 1, 10, 3,
       "  10    a\n  11 ffffffff\n  12    0\n3 instructions 49 clocks CPI = 16.333334\n"},
      {0, 1, 10, 0, "3 instructions 49 clocks CPI = 16.333334\n"},
      {0, 1, 10, -4, "3 instructions 49 clocks CPI = 16.333334\n"},
      {2, 0, 0, 0, "undef opcode\n3 instructions 49 clocks CPI = 16.333334\n"},
      {7, 1, 1022, 2,
       "undef opcode\n1022    0\n1023 2c05\n3 instructions 49 clocks CPI = 16.333334\n"},
      {35, 0, 0, 0, "undef opcode\n3 instructions 49 clocks CPI = 16.333334\n"},
  };
  for (const auto& c : cases) {
    Machine m{};
    Captured console;
    m.M[10] = 10, m.M[11] = -1, m.M[1023] = 0x2c05;
    m.core = c.core, m.start = c.start, m.nbyte = c.nbyte;
    m.ninst = 3, m.clock = 49;
    EXPECT_FALSE(trap(m, console.out(), c.code));
    EXPECT_EQ(console.text(), c.output) << "code " << c.code;
  }
}

TEST(Trap, NoStatisticsLineWithoutInstructions) {
  Machine m{};
  Captured console;
  m.clock = 5;
  EXPECT_FALSE(trap(m, console.out(), 0));
  EXPECT_EQ(console.text(), "");
}

}  // namespace
}  // namespace mpsim
