#include "io/console.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "machine/instruction_word.hpp"
#include "test_support.hpp"

namespace mpsim {
namespace {

using testing::Captured;

TEST(TraceLine, ShowsPcIrFieldsRegistersAndFlags) {
  const struct {
    word Pc, Ir, R0, R1, R2, R7, Z, S;
    const char* line;
  } cases[] = {
      {3, 0x2c05, 10, -2, 0, 0, 0, 1, "PC    3 IR 2c05 op 1 xop 0 R0 10 R1 -2 R2 0 R7 0 Z 0 S 1\n"},
      {0, 0xe6a8, 0, 0, 0, 0, 0, 0, "PC    0 IR e6a8 op 7 xop 3 R0 0 R1 0 R2 0 R7 0 Z 0 S 0\n"},
      {12345, -1, INT32_MIN, INT32_MAX, 1, -7, 1, 0,
       "PC 12345 IR ffffffff op 7 xop 15 R0 -2147483648 R1 2147483647 R2 1 R7 -7 Z 1 S 0\n"},
      {-4, 0x1f040, 0, 0, 0, 5, 0, 0, "PC   -4 IR 1f040 op 7 xop 8 R0 0 R1 0 R2 0 R7 5 Z 0 S 0\n"},
      {INT32_MIN, -1, 0, 0, 0, 0, 0, 0,  // the longest start a line can have
       "PC -2147483648 IR ffffffff op 7 xop 15 R0 0 R1 0 R2 0 R7 0 Z 0 S 0\n"},
  };
  for (const auto& c : cases) {
    Machine m{};
    m.Pc = c.Pc, m.Ir = c.Ir, m.R[0] = c.R0, m.R[1] = c.R1, m.R[2] = c.R2, m.R[7] = c.R7;
    m.R[3] = 33, m.R[6] = 66;  // registers 3 to 6 are not shown
    m.Z = c.Z, m.S = c.S;
    Captured console;
    show(console.out(), m);
    EXPECT_EQ(console.text(), c.line);
  }
}

// One console keeps the start of the lines of a few (Pc, Ir): every line is still the one the
// format gives, when Ir changes at the same Pc, when two Pcs share a place, and after both.
// The line keeps its start for each (Pc, Ir) and each register's text from line to line;
// values drawn from a few, so that the kept texts are found and missed in every combination.
TEST(TraceLine, KeptTextsNeverShowAnotherValue) {
  testing::Random rnd(7);
  const word pcs[] = {0, 1, 8, 9, 16, -4, -12, 12345, 2147483647};
  const word irs[] = {0x2c05, 0xe6a8, -1, 0x1f040, 0};
  const word values[] = {0, 7, -1, 10, -249999, 2147483647, -2147483647 - 1};
  auto value = [&] {
    return rnd.below(4) == 0 ? rnd.any_word() : values[rnd.below(std::size(values))];
  };
  Captured console;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    Machine m{};
    m.Pc = pcs[rnd.below(std::size(pcs))], m.Ir = irs[rnd.below(std::size(irs))];
    m.R[0] = value(), m.R[1] = value(), m.R[2] = value(), m.R[7] = value();
    m.Z = rnd.below(2), m.S = rnd.below(2);
    show(console.out(), m);
    char line[200];
    const word op = IRop(m.Ir);
    std::snprintf(line, sizeof line,
                  "PC %4d IR %4x op %d xop %d R0 %d R1 %d R2 %d R7 %d Z %d S %d\n", m.Pc,
                  static_cast<unsigned>(m.Ir), op, op == 7 ? IRxop(m.Ir) : 0, m.R[0], m.R[1],
                  m.R[2], m.R[7], m.Z, m.S);
    expected += line;
  }
  EXPECT_EQ(console.text(), expected);
}

TEST(ConsoleLines, LoadMessagePrintTrapAndDumpLines) {
  Captured console;
  load_message(console.out(), 101);
  print_trap_line(console.out(), -7);
  undef_opcode_line(console.out());
  dump_line(console.out(), 5, -1);
  dump_line(console.out(), 100, 0x2c05);
  dump_line(console.out(), 12, 7);
  dump_line(console.out(), 1023, 0);
  EXPECT_EQ(console.text(),
            "load program, last address 101\n"
            "-7\n"
            "undef opcode\n"
            "   5 ffffffff\n"
            " 100 2c05\n"
            "  12    7\n"
            "1023    0\n");
}

TEST(StatisticsLine, CpiIsSinglePrecision) {
  const struct {
    std::int64_t ninst, clock;
    const char* line;
  } cases[] = {
      {3, 49, "3 instructions 49 clocks CPI = 16.333334\n"},
      {3, 50, "3 instructions 50 clocks CPI = 16.666666\n"},
      {3, 7, "3 instructions 7 clocks CPI = 2.333333\n"},
      {1, 7, "1 instructions 7 clocks CPI = 7.000000\n"},
      {0, 7, ""},
      {-1, 7, ""},
      // Counts past 2^31 print whole, never wrapped.
      {3000000000, 9000000001, "3000000000 instructions 9000000001 clocks CPI = 3.000000\n"},
  };
  for (const auto& c : cases) {
    Captured console;
    statistics_line(console.out(), "", c.ninst, c.clock);
    EXPECT_EQ(console.text(), c.line);
  }
}

TEST(Console, ManyLinesGoOutWholeAndInOrder) {
  Captured console;
  std::string expected;
  for (int i = 0; i < 100000; ++i) {
    print_trap_line(console.out(), i);
    expected += std::to_string(i) + "\n";
  }
  EXPECT_EQ(console.text(), expected);
}

TEST(Console, AFailedWriteIsReported) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  {
    Console out(full);
    print_trap_line(out, 1);
    EXPECT_FALSE(out.flush());
    EXPECT_EQ(out.error(), ENOSPC);
    print_trap_line(out, 2);
    EXPECT_FALSE(out.ok());
  }
  std::fclose(full);
}

}  // namespace
}  // namespace mpsim
