/*
 * Runs the ALU and the condition test over tables of inputs and expected results, including sums
 * and differences that wrap past the 32-bit limits. The ALU cases start with both flags inverted;
 * the condition cases take the flags directly, without an ALU run.
 */
#include "control/alu.hpp"

#include <gtest/gtest.h>

namespace mpsim {
namespace {

// T, Z and S are the expected results. 'p' and 'i' work on a alone, so their b must not matter.
struct AluCase {
  char op;
  word a, b, T, Z, S;
};

TEST(Alu, SetsTheResultAndBothFlags) {
  const AluCase cases[] = {
      {'p', 0, 99, 0, 1, 0},
      {'p', -5, 0, -5, 0, 1},
      {'+', 2, 3, 5, 0, 0},
      {'+', INT32_MAX, 1, INT32_MIN, 0, 1},
      {'-', 7, 7, 0, 1, 0},
      {'-', 3, 5, -2, 0, 1},
      {'-', INT32_MIN, 1, INT32_MAX, 0, 0},
      {'i', INT32_MAX, 123, INT32_MIN, 0, 1},
      {'i', -1, 5, 0, 1, 0},
  };
  for (const AluCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.op << " " << c.a << " " << c.b);
    Machine m{};
    m.Z = 1 - c.Z;  // the flags must be set, not left
    m.S = 1 - c.S;
    alu(c.op, c.a, c.b, m.T, m.Z, m.S);
    EXPECT_EQ(m.T, c.T);
    EXPECT_EQ(m.Z, c.Z);
    EXPECT_EQ(m.S, c.S);
  }
}

TEST(TestCc, ConditionsOnTheFlags) {
  // Columns: flags (Z, S) = (0,0), (1,0), (0,1), (1,1).
  const word flags[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  const struct {
    word cond;
    // In the order of `flags`: condition 4 has {0, 1, 1, 1}, so it holds when Z or S is 1. Codes
    // outside 0 to 6 hold for no flags.
    word holds[4];
  } cases[] = {
      {0, {1, 1, 1, 1}}, {1, {0, 1, 0, 1}},  {2, {1, 0, 1, 0}},         {3, {0, 0, 1, 1}},
      {4, {0, 1, 1, 1}}, {5, {1, 1, 0, 1}},  {6, {1, 1, 0, 0}},         {7, {0, 0, 0, 0}},
      {8, {0, 0, 0, 0}}, {-1, {0, 0, 0, 0}}, {INT32_MIN, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    for (int f = 0; f < 4; ++f) {
      word Z = flags[f][0], S = flags[f][1];
      EXPECT_EQ(testCc(Z, S, c.cond), c.holds[f]) << "cond " << c.cond << " Z " << Z << " S " << S;
    }
  }
}

}  // namespace
}  // namespace mpsim
