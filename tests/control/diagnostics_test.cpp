#include "control/diagnostics.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace mpsim {
namespace {

using testing::Captured;
using testing::put_row;

// A listing line: the row number, two blanks, the 36 stored bytes in their eight groups.
std::string listing_line(const char* number, const std::string& row) {
  const int group_sizes[] = {5, 6, 4, 4, 2, 1, 4, 10};
  std::string line = number + std::string("  ");
  std::size_t at = 0;
  for (int size : group_sizes) {
    if (at > 0) line += ' ';
    line += row.substr(at, size);
    at += size;
  }
  return line + "\n";
}

// Every row as stored, on its own line: a byte that prints nothing (a zero byte, the line feed
// of a short row line) shows as '.'; printable characters stay as they are.
TEST(Printout, ListsAllThirtyFourRowsAsStored) {
  Machine m{};
  put_row(m, 0, {});
  put_row(m, 7, {0, 35});
  put_row(m, 12, {5, 6});
  const char short_row[] = "1101\n";  // a short row line keeps its line feed
  for (int j = 0; j < 5; ++j) m.ms[20][j] = short_row[j];
  m.ms[21][0] = 'x';
  m.ms[21][1] = '\x80';
  Captured console;
  printout(m, console.out());
  std::string text = console.text();

  EXPECT_EQ(text.size(), 34u * 48u);
  const std::string zeros(36, '.');
  EXPECT_EQ(text.substr(0, 48), listing_line(" 0", std::string(36, '0')));
  EXPECT_EQ(text.substr(7 * 48, 48), " 7  10000 000000 0000 0000 00 0 0000 0000000001\n");
  EXPECT_EQ(text.substr(12 * 48, 48), "12  00000 110000 0000 0000 00 0 0000 0000000000\n");
  EXPECT_EQ(text.substr(20 * 48, 48), listing_line("20", "1101." + std::string(31, '.')));
  EXPECT_EQ(text.substr(21 * 48, 48), listing_line("21", "x." + std::string(34, '.')));
  EXPECT_EQ(text.substr(33 * 48, 48), listing_line("33", zeros));
}

TEST(Showms, MicrostepLine) {
  const struct {
    word mpc, Ir, Pc, Mar, Mdr;
    const char* line;
  } cases[] = {
      {0, 0, 0, 0, 0, "mpc 0 ir 0:0:0 pc 0 mar 0 mdr 0\n"},
      {34, 0xe6af, 1, 2, 3, "mpc 34 ir x:3:2:5 pc 1 mar 2 mdr 3\n"},  // low field 7 not shown
      {5, 0x4464, 10, 11, 12, "mpc 5 ir 2:1:100 pc 10 mar 11 mdr 12\n"},
      {1, static_cast<word>(0xffff2005), 0, 0, 0, "mpc 1 ir 1:0:5 pc 0 mar 0 mdr 0\n"},
      {35, -1, -1, -9, INT32_MIN, "mpc 35 ir x:15:7:7 pc -1 mar -9 mdr -2147483648\n"},
      {2, 0xdfff, 0, 0, 0, "mpc 2 ir 6:7:1023 pc 0 mar 0 mdr 0\n"},
  };
  for (const auto& c : cases) {
    Machine m{};
    m.mpc = c.mpc, m.Ir = c.Ir, m.Pc = c.Pc, m.Mar = c.Mar, m.Mdr = c.Mdr;
    Captured console;
    showms(m, console.out());
    EXPECT_EQ(console.text(), c.line);
  }
}

TEST(Countclock, ChargesTheTimeTable) {
  const word by_op[7] = {6, 7, 5, 5, 0, 0, 0};
  const word by_xop[16] = {5, 6, 7, 5, 4, 5, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0};  // none for 10..15
  for (word high : {0, 0x10000, -65536}) {  // bits above 15 take no part
    for (word op = 0; op < 7; ++op) {
      Machine m{};
      m.Ir = high | op << 13 | 0x1fff;
      m.clock = 100, m.ninst = 10;
      countclock(m.Ir, m.clock, m.ninst);
      EXPECT_EQ(m.clock, 100 + by_op[op]) << "op " << op;
      EXPECT_EQ(m.ninst, 11);
    }
    for (word xop = 0; xop < 16; ++xop) {
      Machine m{};
      m.Ir = high | 0xe000 | xop << 9 | 0x1ff;
      countclock(m.Ir, m.clock, m.ninst);
      EXPECT_EQ(m.clock, by_xop[xop]) << "xop " << xop;
      EXPECT_EQ(m.ninst, 1);
    }
  }
}

}  // namespace
}  // namespace mpsim
