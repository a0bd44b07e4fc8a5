// The search against the simulator: the rows it finds run as the reference's do from random
// states, in as few clocks as it says; the shortest it proves can be checked by hand; and what
// it does not search it says.
#include "equiv/synthesis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "check/flow.hpp"
#include "equiv/equiv_support.hpp"
#include "program/program_support.hpp"

namespace mpsim {
namespace {

namespace fs = std::filesystem;

const fs::path examples = fs::path(MPSIM_SOURCE_DIR) / "examples";

slot_result slot_of(const instruction_set& isa, const std::string& mnemonic) {
  for (const slot_result& s : slots_of(isa))
    if (s.form.substr(0, s.form.find(' ')) == mnemonic) return s;
  ADD_FAILURE() << mnemonic;
  return {};
}

// The bundled set's own instructions, each against the simulator. The clocks are the fewest:
// LDI's one row after decode loads R[r] from ads in one clock (register select, bus, then
// destination); INC, STORE and the others save the rows that only move a value along.
TEST(Synthesis, FoundRowsRunAsTheReferenceOnTheSimulator) {
  const microprogram_under_test reference =
      from_source(testing::read_file((examples / "isa" / "isa.mc").string()));
  const instruction_set& isa = testing::bundled_isa();
  testing::Random rnd(40);
  const struct {
    const char* mnemonic;
    int clocks, reference;
  } cases[] = {{"LDI", 4, 5}, {"STORE", 5, 7}, {"INC", 5, 6}, {"BR", 5, 5}, {"CMP", 4, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mnemonic);
    const slot_result slot = slot_of(isa, c.mnemonic);
    const synthesis_result r = synthesize(reference.ms, slot, isa, {});
    EXPECT_TRUE(r.found) << r.note;
    EXPECT_TRUE(r.proved_minimal);
    EXPECT_TRUE(r.latches_kept);
    EXPECT_EQ(r.clocks, c.clocks);
    EXPECT_EQ(r.reference_clocks, c.reference);
    ASSERT_FALSE(r.rows.empty());
    EXPECT_EQ(r.rows[0], static_cast<int>(slot.entry.row()));
    // Only the instruction's own rows change; those it no longer needs are emptied.
    const std::vector<int> own = rows_to_place(reference.ms, slot.entry);
    for (int row = 0; row < control_store_rows; ++row) {
      const bool placed = std::find(own.begin(), own.end(), row) != own.end();
      const bool used = std::find(r.rows.begin(), r.rows.end(), row) != r.rows.end();
      if (!placed) {
        EXPECT_EQ(std::memcmp(r.ms[row], reference.ms[row], row_positions), 0) << row;
      } else if (!used) {
        EXPECT_EQ(mask_of(r.ms[row]), 0u) << row;
      }
    }
    EXPECT_EQ(control_flow(r.ms, control_store_rows).instruction_clocks(slot.entry).max, r.clocks);
    for (int k = 0; k < 300; ++k) {
      const Machine start = random_state(rnd, slot);
      ASSERT_EQ(concrete_outcome(reference.ms, start), concrete_outcome(r.ms, start));
    }
  }
}

// By hand: after decode, ADD needs T <- R[r1] + R[r2] and then R[r1] <- T. One row cannot do
// both, for the bus drives R[r1] before the ALU gives this clock's T, so the bus carries the old
// T: 4 clocks are ruled out and 5 found. TST's one row is the fewest there can be, since
// decode goes to a row that must run.
TEST(Synthesis, TheFewestClocksAreProvedWhereOneFewerCannotBe) {
  const microprogram_under_test reference =
      from_source(testing::read_file((examples / "isa" / "isa.mc").string()));
  const instruction_set& isa = testing::bundled_isa();
  for (const auto& [mnemonic, clocks] : {std::pair{"ADD", 5}, {"TST", 4}}) {
    SCOPED_TRACE(mnemonic);
    const synthesis_result r = synthesize(reference.ms, slot_of(isa, mnemonic), isa, {});
    EXPECT_EQ(r.clocks, clocks);
    EXPECT_EQ(r.fewest_possible, clocks);
    EXPECT_TRUE(r.proved_minimal);
  }
}

// What it does not search, and where its own rows are too few, it says, and the reference's
// rows stay: in swap.mc SUB ends in ADD's last row, so its own rows are one, and one row after
// decode cannot subtract and store. With --shared it may end in a row of another's.
TEST(Synthesis, WhatItCannotSearchItSays) {
  const std::string swap_source = testing::read_file((examples / "extend" / "swap.mc").string());
  const microprogram_under_test swap = from_source(swap_source);
  Diagnostics quiet;
  const instruction_set swap_set = *instruction_set_of(Source("swap.mc", swap_source), quiet);
  const synthesis_result sub = synthesize(swap.ms, slot_of(swap_set, "SUB"), swap_set, {});
  EXPECT_FALSE(sub.found);
  EXPECT_FALSE(sub.proved_minimal);
  EXPECT_EQ(sub.clocks, 5);
  EXPECT_EQ(sub.fewest_possible, 6);
  EXPECT_EQ(sub.note, "its own rows cannot do it in 5 clocks or fewer: the reference's rows stay");
  EXPECT_EQ(std::memcmp(sub.ms, swap.ms, sizeof sub.ms), 0);

  // Asked to, it jumps into another instruction's rows as they stand: the one row then does.
  synthesis_options shared;
  shared.shared = true;
  const synthesis_result into = synthesize(swap.ms, slot_of(swap_set, "SUB"), swap_set, shared);
  EXPECT_TRUE(into.found) << into.note;
  EXPECT_TRUE(into.proved_minimal);
  EXPECT_EQ(into.clocks, 5);
  ASSERT_EQ(into.rows, std::vector<int>{19});
  const int to = field_of(mask_of(into.ms[19]));
  EXPECT_NE(to, 19);
  EXPECT_EQ(std::memcmp(into.ms[to], swap.ms[to], row_positions), 0);
  testing::Random rnd(5);
  for (int k = 0; k < 300; ++k) {
    const Machine start = random_state(rnd, slot_of(swap_set, "SUB"));
    ASSERT_EQ(concrete_outcome(swap.ms, start), concrete_outcome(into.ms, start));
  }

  const synthesis_result stop = synthesize(swap.ms, slot_of(swap_set, "STOP"), swap_set, {});
  EXPECT_FALSE(stop.found);
  EXPECT_EQ(stop.reference_clocks, -1);
  EXPECT_EQ(stop.note, "the trap state has no rows: what it does is the machine's own");

  // Rows that loop while a register counts down take clocks that the state sets.
  const std::string isa_source = testing::read_file((examples / "isa" / "isa.mc").string());
  const microprogram_under_test loop = from_source(
      edited(isa_source, "xop 6:  T <- R[r1]; goto fetch", "xop 6:  T <- R[r1]; goto xop 6"));
  const synthesis_result tst =
      synthesize(loop.ms, slot_of(testing::bundled_isa(), "TST"), testing::bundled_isa(), {});
  EXPECT_FALSE(tst.found);
  EXPECT_EQ(tst.note.rfind("the reference's rows take never back clocks", 0), 0u) << tst.note;
}

}  // namespace
}  // namespace mpsim
