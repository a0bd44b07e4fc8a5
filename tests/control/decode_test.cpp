/*
 * Checks three readings of bits: an instruction word to the row where its microcode starts,
 * positions 31 to 35 of a row to a jump address, and the stored bytes of a row to its asserted
 * positions. The last two both go through mask_of.
 */
#include "control/decode.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "test_support.hpp"

namespace mpsim {
namespace {

using testing::put_row;

TEST(Udecode, DispatchesOpAndXop) {
  const struct {
    // 0xe200 has op 7, so bits 9 to 12 decide: xop 1 goes to row 10. Undefined codes go to 35.
    word ir, target;
  } cases[] = {
      {0x0000, 3},  {0x2000, 6},  {0x4000, 24}, {0x6000, 26},  {0x8000, 35},
      {0xa000, 35}, {0xc000, 35}, {0xe000, 17}, {0xe200, 10},  {0xe400, 13},
      {0xe600, 19}, {0xe800, 21}, {0xea00, 22}, {0xec00, 28},  {0xee00, 29},
      {0xf000, 34}, {0xf200, 35}, {0xfe00, 35}, {0x1e000, 17},  // bits above 15 take no part
      {-1, 35},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(udecode(c.ir), c.target) << std::hex << c.ir;
  }
}

TEST(NextAddressField, PositionsThirtyOneToThirtyFiveFormTheAddress) {
  const struct {
    std::initializer_list<int> asserted;
    word target;
  } cases[] = {
      {{}, 0},           {{31}, 16}, {{35}, 1}, {{32, 34}, 10}, {{31, 32, 33, 34, 35}, 31},
      {{27, 29, 30}, 0},  // other positions add nothing
  };
  for (const auto& c : cases) {
    Machine m{};
    m.mpc = 5;
    put_row(m, 5, c.asserted);
    EXPECT_EQ(field_of(mask_of(m.ms[5])), c.target);
  }
}

TEST(Positions, OnlyTheCharacterOneAsserts) {
  Machine m{};
  m.mpc = 3;
  // Positions 0 and 5 hold the character 1; the byte of value 1 at position 7 must not assert.
  const char row[] = "1 0\0\n1x\x01";
  for (int j = 0; j < 8; ++j) m.ms[3][j] = row[j];
  const word expected[] = {1, 0, 0, 0, 0, 1, 0, 0};
  for (int j = 0; j < 8; ++j) EXPECT_EQ(has(mask_of(m.ms[3]), j), expected[j] == 1) << j;
  for (int j = 8; j < row_positions; ++j) EXPECT_FALSE(has(mask_of(m.ms[3]), j));  // zero bytes
}

}  // namespace
}  // namespace mpsim
