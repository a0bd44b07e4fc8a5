// The disassembler is the assembler's inverse: for any control store, disassembling and
// assembling the result gives the same rows, position for position.
#include <gtest/gtest.h>

#include <filesystem>

#include "io/control_store_file.hpp"
#include "microcode/microcode_support.hpp"
#include "microcode/printer.hpp"
#include "test_support.hpp"

namespace mpsim::testing {
namespace {

void expect_round_trip(const Machine& m) {
  const std::string source = disassemble_control_store(m, "mpgm.txt");
  Assembled a = assemble(source);
  ASSERT_TRUE(a.ok) << source << a.messages;
  for (int row = 0; row < control_store_rows; ++row) {
    ASSERT_EQ(mask_of(a.program.ms[row]), mask_of(m.ms[row])) << "row " << row << "\n" << source;
  }
}

// Compound transfers where they apply, the losers of a conflict by name, numbers only where no
// name gives the row back.
TEST(MicrocodeRoundTrip, TheDisassemblyReadsAsSource) {
  static Machine m;
  TextOf file(
      "5\n"
      "    000001000000010001001000000000000000\n"
      "    000001100000000000000000000110000100\n"
      "    100000000000000100000000000000000011\n"
      "    000000000000000100000000000000000000\n"
      "    001000000000000000000000000000010100\n",
      "mpgm.txt");
  ASSERT_FALSE(readmpgm(m, file.file()));
  EXPECT_EQ(disassemble_control_store(m, "mpgm.txt"),
            "# mpgm.txt, disassembled by mpsim-asm: 5 rows hold positions\n"
            "fetch:  @0   bus <- R[r1]; T <- R[r2]\n"
            "        @1   bus <- R[rx]; bus <- Pc; goto row4; nop\n"
            "        @2   R[rx] <- bus; p1 <- R[r1]; muxi1 <- R[r2]; pos 34 35\n"
            "op 0:   @3   p1 <- R[r1]; muxi1 <- R[r2]\n"
            "row4:   @4   Ir <- bus; pos 31 33\n");
}

// A store whose rows hold nothing is still a microprogram: its row 0 is written out empty.
TEST(MicrocodeRoundTrip, AStoreOfEmptyRows) {
  static Machine m;
  m = Machine{};
  TextOf file("3\n    000000000000000000000000000000000000\n\n   \n", "mpgm.txt");
  ASSERT_FALSE(readmpgm(m, file.file()));
  EXPECT_EQ(disassemble_control_store(m, "mpgm.txt"),
            "# mpgm.txt, disassembled by mpsim-asm: 0 rows hold positions\n"
            "fetch:  @0   ;\n");
  expect_round_trip(m);
  m = Machine{};  // zero bytes, as rows that no file filled
  expect_round_trip(m);
}

// Found by fuzzing: R[r2] over the bus into p2, with p1 <- R[r1]. Written "T <- R[r1] - R[r2]"
// it would assemble to the path through muxi1 instead; it is written with the bus.
TEST(MicrocodeRoundTrip, TheBusPathOfR2BesideR1) {
  static Machine m;
  m = Machine{};
  testing::put_row(m, 17, {5, 14, 15, 19, 22});
  testing::put_row(m, 18, {5, 14, 16, 19, 21});
  expect_round_trip(m);
  EXPECT_NE(disassemble_control_store(m, "mpgm.txt").find("@17  bus <- R[r2]; T <- R[r1] - bus"),
            std::string::npos);
}

TEST(MicrocodeRoundTrip, EveryFileUnderExamplesAndBench) {
  int files = 0;
  for (const char* dir : {"examples", "bench"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::filesystem::path(MPSIM_SOURCE_DIR) / dir)) {
      if (entry.path().filename() != "mpgm.txt") continue;
      SCOPED_TRACE(entry.path().string());
      static Machine m;
      m = Machine{};
      TextFile file(entry.path().c_str());
      ASSERT_FALSE(readmpgm(m, file));
      expect_round_trip(m);
      ++files;
    }
  }
  EXPECT_GE(files, 10);
}

TEST(MicrocodeRoundTrip, RandomRowsAndFiles) {
  Random rnd(1222);
  static Machine m;
  for (int trial = 0; trial < 3000; ++trial) {
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    m = Machine{};
    if (trial % 4 == 0) {  // a file with the line reader's quirks, read as the machine reads it
      TextOf text(rnd.control_store_file(), "mpgm.txt");
      if (readmpgm(m, text.file())) continue;
    } else {
      for (auto& row : m.ms) {
        if (rnd.below(4) == 0) rnd.row(row);
      }
    }
    expect_round_trip(m);
    if (::testing::Test::HasFailure()) return;
  }
}

// Rows that assert one or two positions of every pair: each conflict the machine resolves.
TEST(MicrocodeRoundTrip, EveryPairOfPositions) {
  static Machine m;
  for (int a = 0; a < row_positions; ++a) {
    for (int b = a; b < row_positions; ++b) {
      m = Machine{};
      for (int row = 0; row < control_store_rows; ++row) {
        for (int pos = 0; pos < row_positions; ++pos) m.ms[row][pos] = '0';
      }
      m.ms[5][a] = m.ms[5][b] = '1';
      m.ms[9][a] = m.ms[9][b] = m.ms[9][row_positions - 1 - a] = '1';
      expect_round_trip(m);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace mpsim::testing
