// The prover against the simulator: what it proves equivalent no random state tells apart,
// what it finds different comes with a state and a test case that the simulator confirms, and
// designs that compute alike in other rows, orders and paths are proved so.
#include "equiv/prover.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "control/decode.hpp"
#include "control/microstep.hpp"
#include "control/traps.hpp"
#include "equiv/equiv_support.hpp"
#include "microcode/assembler.hpp"
#include "program/program_support.hpp"
#include "test_support.hpp"
#include "testing/runner.hpp"

namespace mpsim {
namespace {

namespace fs = std::filesystem;
using store = char[control_store_rows][row_positions];

const fs::path isa = fs::path(MPSIM_SOURCE_DIR) / "examples" / "isa";

// An emitted case, run on a microprogram: whether it passes.
bool case_passes(const std::string& text, const microprogram_under_test& micro) {
  Source source("emitted.t", text);
  Diagnostics d;
  test_file file = parse_test_file(source, d);
  prepare_cases(file, testing::bundled_isa(), d);
  EXPECT_FALSE(d.has_errors()) << text;
  EXPECT_EQ(file.cases.size(), 1u);
  return !file.cases.empty() && run_case(micro, file.cases[0]).passed;
}

TEST(Equivalence, TheBundledSetIsItselfInEitherForm) {
  const microprogram_under_test source = from_source(testing::read_file((isa / "isa.mc").string()));
  const microprogram_under_test file = load_microprogram((isa / "mpgm.txt").string());
  const std::vector<slot_result> results =
      prove_equivalence(source.ms, file.ms, testing::bundled_isa(), {});
  ASSERT_EQ(results.size(), 14u);  // 12 slots and the trap's two codes
  for (const slot_result& r : results) {
    EXPECT_EQ(r.result, verdict::equivalent) << r.slot();
    EXPECT_EQ(r.reference_clocks[0], r.student_clocks[0]) << r.slot();
  }
}

// Designs that differ from the bundled one in their rows and compute the same, proved so.
TEST(Equivalence, OtherRowsOrdersAndPathsAreProved) {
  const std::string bundled = testing::read_file((isa / "isa.mc").string());
  const microprogram_under_test reference = from_source(bundled);
  const struct {
    const char* what;
    std::string from, to;
    const char* slot;
  } designs[] = {
      {"STORE in three rows against four",
       "op 1:   Mar <- ads\n        bus <- R[r]\n        Mdr <- bus\n",
       "op 1:   bus <- R[r]; Mdr <- bus\n        Mar <- ads\n", "op 1"},
      {"ADD through p2 <- bus against muxi1", "xop 5:  T <- R[r1] + R[r2]\n",
       "xop 5:  bus <- R[r2]; p2 <- bus; p1 <- R[r1]; T <- p1 + p2\n", "xop 5"},
      {"STX with its address last",
       "xop 2:  Mar <- R[r2]\n        bus <- R[r1]\n        Mdr <- bus\n",
       "xop 2:  bus <- R[r1]; Mdr <- bus\n        Mar <- R[r2]\n", "xop 2"},
      {"LDX in four rows: the load and its flags in one",
       "        R[r1] <- Mdr\n        T <- R[r1]; goto fetch\n",
       "        R[r1] <- Mdr; T <- R[r1]; goto fetch\n", "xop 7"},
      {"INC in two rows", "xop 1:  p1 <- R[r1]\n        T <- p1 + 1\n", "xop 1:  T <- R[r1] + 1\n",
       "xop 1"},
  };
  for (const auto& d : designs) {
    SCOPED_TRACE(d.what);
    const microprogram_under_test design = from_source(edited(bundled, d.from, d.to));
    for (const slot_result& r :
         prove_equivalence(reference.ms, design.ms, testing::bundled_isa(), {}))
      EXPECT_EQ(r.result, verdict::equivalent) << r.slot();
  }
  // An instruction's rows placed elsewhere, in a set with room for it.
  const std::string task =
      testing::read_file((fs::path(MPSIM_SOURCE_DIR) / "examples/classroom/task.mc").string());
  const microprogram_under_test placed =
      from_source(edited(task, "xop 1:  p1 <- R[r1]\n        T <- p1 + 1\n",
                         "xop 1:  p1 <- R[r1]; goto inc2\ninc2:   @30  T <- p1 + 1\n"));
  Diagnostics quiet;
  const instruction_set task_set = *instruction_set_of(Source("task.mc", task), quiet);
  for (const slot_result& r : prove_equivalence(from_source(task).ms, placed.ms, task_set, {}))
    EXPECT_EQ(r.result, verdict::equivalent) << r.slot();
}

// Single flips of the bundled control store, every 37th of the 1224 (every one with
// MPSIM_FLIP_STRIDE=1, as bench/run runs it): each verdict against the simulator. An
// "equivalent" slot: no random state tells the two apart. A "differs": its state does, and its
// case passes on the reference and fails on the flip.
TEST(Equivalence, FlipsAgreeWithTheSimulator) {
  const microprogram_under_test reference = load_microprogram((isa / "mpgm.txt").string());
  testing::Random rnd(26);
  const char* stride_text = std::getenv("MPSIM_FLIP_STRIDE");
  const int stride = stride_text != nullptr ? std::max(1, std::atoi(stride_text)) : 37;
  int differ = 0, same = 0, unknown = 0;
  for (int flip = 0; flip < control_store_rows * row_positions; flip += stride) {
    const int row = flip / row_positions, pos = flip % row_positions;
    SCOPED_TRACE("row " + std::to_string(row) + " position " + std::to_string(pos));
    microprogram_under_test flipped = reference;
    flipped.ms[row][pos] = flipped.ms[row][pos] == '1' ? '0' : '1';
    static Machine decoding;
    std::memcpy(decoding.ms, flipped.ms, sizeof decoding.ms);
    flipped.store = decode_control_store(decoding);
    for (const slot_result& r :
         prove_equivalence(reference.ms, flipped.ms, testing::bundled_isa(), {})) {
      SCOPED_TRACE(r.slot());
      if (r.result == verdict::differs) {
        ++differ;
        ASSERT_TRUE(r.example);
        EXPECT_TRUE(case_passes(r.example->test, reference)) << r.example->test;
        EXPECT_FALSE(case_passes(r.example->test, flipped)) << r.example->test;
      } else if (r.result == verdict::unknown) {
        ++unknown;
      } else if (r.result == verdict::equivalent && r.note.empty()) {
        ++same;
        for (int k = 0; k < 200; ++k) {
          const Machine start = random_state(rnd, r);
          ASSERT_EQ(concrete_outcome(reference.ms, start), concrete_outcome(flipped.ms, start));
        }
      }
    }
  }
  EXPECT_GT(differ, 10);
  EXPECT_GT(same, 100);
  RecordProperty("differ", differ);
  RecordProperty("equivalent", same);
  RecordProperty("unknown", unknown);
}

// Four instructions whose rows never end, forking on flags of what they read: each is unknown,
// for its time or its bound, and interrupting Z3 at the deadline leaves the other slots' proofs
// whole. (How long it takes is bench/equiv_time_bound.py's to measure.)
TEST(Equivalence, RowsThatNeverEndAreUnknownAndTheRestProved) {
  const microprogram_under_test reference = load_microprogram((isa / "mpgm.txt").string());
  const microprogram_under_test endless = from_source(
      testing::read_file((fs::path(MPSIM_SOURCE_DIR) / "bench/equiv-endless/student.mc").string()));
  prover_options options;
  options.seconds = 1;
  for (const slot_result& r :
       prove_equivalence(reference.ms, endless.ms, testing::bundled_isa(), options)) {
    const bool loops =
        r.slot() == "xop 1" || r.slot() == "xop 4" || r.slot() == "xop 5" || r.slot() == "xop 6";
    EXPECT_EQ(r.result, loops ? verdict::unknown : verdict::equivalent) << r.slot() << r.note;
    if (loops) {
      EXPECT_TRUE(r.note == "the time limit of 1 s" || r.note.starts_with("a run met")) << r.note;
    }
  }
}

}  // namespace
}  // namespace mpsim
