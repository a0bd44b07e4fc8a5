#include <gtest/gtest.h>

#include "machine/instruction_word.hpp"
#include "machine/machine.hpp"

namespace mpsim {
namespace {

struct Fields {
  word ir, op, r, ads, xop, r1, r2, low;
};

TEST(Fields, ExtractorsReadTheLow16BitsByTheLayout) {
  const Fields cases[] = {
      {0, 0, 0, 0, 0, 0, 0, 0},         {-1, 7, 7, 1023, 15, 7, 7, 7},
      {0x4464, 2, 1, 100, 2, 1, 4, 4},   // op 2, r 1, ads 100
      {0xf040, 7, 4, 64, 8, 1, 0, 0},    // xop 8, r1 1: the print trap
      {0xeed5, 7, 3, 725, 7, 3, 2, 5},   // xop 7, r1 3, r2 2, low 5
      {0x14464, 2, 1, 100, 2, 1, 4, 4},  // bit 16 takes no part
      {-8192, 7, 0, 0, 0, 0, 0, 0},     {INT32_MIN, 0, 0, 0, 0, 0, 0, 0},
      {0xf200, 7, 4, 512, 9, 0, 0, 0},  {0xfe00, 7, 7, 512, 15, 0, 0, 0},
  };
  for (const Fields& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "Ir " << c.ir);
    EXPECT_EQ(IRop(c.ir), c.op);
    EXPECT_EQ(IRr(c.ir), c.r);
    EXPECT_EQ(IRads(c.ir), c.ads);
    EXPECT_EQ(IRxop(c.ir), c.xop);
    EXPECT_EQ(IRr1(c.ir), c.r1);
    EXPECT_EQ(IRr2(c.ir), c.r2);
    EXPECT_EQ(IRlow(c.ir), c.low);
  }
}

TEST(Fields, FormatsShareTheSixteenBits) {
  for (word ir = -70000; ir < 70000; ir += 7) {
    word low16 = ir & 0xFFFF;
    EXPECT_EQ(IRr(ir), IRxop(ir) >> 1);
    EXPECT_EQ(low16, 8192 * IRop(ir) + 1024 * IRr(ir) + IRads(ir));
    EXPECT_EQ(low16, 8192 * IRop(ir) + 512 * IRxop(ir) + 64 * IRr1(ir) + 8 * IRr2(ir) + IRlow(ir));
  }
}

// Packing is the loader's: operands unmasked, a low field for xop 7 only; with_field sets one.
TEST(Fields, PackingAndSettingAField) {
  const struct {
    word op, x, y, z, low, packed;
  } packs[] = {
      {2, 1, 100, 0, 0, 0x4464},  {7, 8, 1, 0, 0, 0xf040}, {7, 7, 3, 2, 5, 0xeed5},
      {7, 3, 3, 2, 5, 0xe6d0},     // the low field is dropped but for xop 7
      {0, 0, 1024, 0, 0, 0x0400},  // a wide ads sets r's bit
      {0, 0, -1, 0, 0, -1},        // a negative one sets every bit above
  };
  for (const auto& p : packs) {
    EXPECT_EQ(pack_instruction(p.op, p.x, p.y, p.z, p.low), p.packed) << std::hex << p.packed;
  }
  EXPECT_EQ(with_field(0x4464, op_field, 7), 0xe464);
  EXPECT_EQ(with_field(-1, xop_field, 0), static_cast<word>(0xffffe1ff));
  EXPECT_EQ(with_field(0, r1_field, 9), 1 << 6);  // cut to the field
}

TEST(MachineWord, ArithmeticWraps) {
  EXPECT_EQ(wrap_add(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(wrap_sub(INT32_MIN, 1), INT32_MAX);
  EXPECT_EQ(wrap_add(-1, -1), -2);
}

TEST(MachineWord, MemoryIsAddressedByTheLow10Bits) {
  EXPECT_EQ(memory_index(0), 0);
  EXPECT_EQ(memory_index(1023), 1023);
  EXPECT_EQ(memory_index(1024), 0);
  EXPECT_EQ(memory_index(-1), 1023);
  EXPECT_EQ(memory_index(INT32_MIN), 0);
}

}  // namespace
}  // namespace mpsim
