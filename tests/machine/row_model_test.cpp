#include "machine/row_model.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "control/decode.hpp"
#include "test_support.hpp"

namespace mpsim {
namespace {

using testing::put_row;

TEST(RowModel, KeepsTheWinnerOfEachGroupInTheOrderOfTheClock) {
  using a = action;
  const struct {
    std::initializer_list<int> asserted;
    std::vector<action> actions;
    action next;
    int next_position, field;
  } cases[] = {
      {{}, {}, a::next_step, -1, 0},
      {{3, 6}, {a::bus_from_pc, a::mar_from_bus}, a::next_step, -1, 0},
      {{8, 10, 4, 27, 31}, {a::bus_from_t, a::mdr_from_bus}, a::next_jump, 27, 16},
      {{0, 1, 2, 3, 4, 12, 14},
       {a::select_r2, a::r_from_bus, a::pc_from_bus, a::ir_from_bus, a::mar_from_bus,
        a::mdr_from_bus},
       a::next_step,
       -1,
       0},
      // Position 15 loads muxi1 whether or not it decides p1.
      {{15}, {a::muxi1_from_r2, a::p1_from_r1}, a::next_step, -1, 0},
      {{15, 16}, {a::muxi1_from_r2, a::p1_from_r1}, a::next_step, -1, 0},
      {{15, 17, 18, 19}, {a::muxi1_from_r2, a::p1_from_r2, a::p2_from_bus}, a::next_step, -1, 0},
      {{20, 23, 21}, {a::alu_increment}, a::next_step, -1, 0},
      {{26, 25, 24, 28}, {a::read, a::write, a::count_pc}, a::next_step, -1, 0},
      {{28, 33}, {}, a::next_step, -1, 4},
      {{29, 35}, {}, a::next_jump_unless, 29, 1},
      {{27, 29, 34}, {}, a::next_jump, 27, 2},
      {{27, 29, 30, 35}, {}, a::next_dispatch, 30, 1},
  };
  for (const auto& c : cases) {
    Machine m{};
    put_row(m, 0, c.asserted);
    const row_model r = model_of(m.ms[0]);
    EXPECT_EQ(std::vector<action>(r.actions, r.actions + r.count), c.actions);
    EXPECT_EQ(r.next, c.next);
    EXPECT_EQ(r.next_position, c.next_position);
    EXPECT_EQ(r.winner(position_group::next_address), c.next_position);
    EXPECT_EQ(r.field, c.field);
    // The run loop's code of the row is the model, then the next action and the field.
    const decoded_row d = decode_row(m.ms[0]);
    for (int i = 0; i < r.count; ++i) EXPECT_EQ(d.ops[i], static_cast<std::uint8_t>(r.actions[i]));
    EXPECT_EQ(d.ops[r.count], static_cast<std::uint8_t>(c.next));
    EXPECT_EQ(d.ops[r.count + 1], c.field);
  }
}

TEST(RowModel, EveryPositionActsThroughTheTable) {
  // Alone in a row, each position does what the table says: its own action and what it does
  // besides, or a jump, or nothing.
  for (const position& p : positions) {
    const row_model r = model_of(bit(p.number));
    std::vector<action> expected;
    if (p.also != action::none) expected.push_back(p.also);
    if (p.group != position_group::next_address && p.does != action::none)
      expected.push_back(p.does);
    EXPECT_EQ(std::vector<action>(r.actions, r.actions + r.count), expected) << p.number;
    EXPECT_EQ(r.next, p.group == position_group::next_address && p.does != action::none
                          ? p.does
                          : action::next_step)
        << p.number;
  }
}

}  // namespace
}  // namespace mpsim
