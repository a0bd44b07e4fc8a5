/*
 * Checks the microstep loop at three depths: what one microstep does to the registers and memory,
 * which row it goes to next, and how whole runs end. Each case starts from a zeroed Machine and
 * fills just the control-store rows it needs. The single-step tests work from row 5, away from row
 * 0, so that stepping on and instruction counting don't mix. The run tests put a three-row fetch
 * in rows 0 to 2, or leave the store nearly empty, and compare console text and counters exactly.
 */
#include "control/microstep.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "control/run_loop.hpp"
#include "test_support.hpp"

namespace mpsim {
namespace {

using testing::Captured;
using testing::put_row;

// One microstep over the control store as it stands.
bool microstep(Machine& m, Console& out) { return run(m, decode_control_store(m), out, 1); }

// One microstep from row 5 with the given positions asserted.
struct StepCase {
  const char* what;
  std::initializer_list<int> asserted;
  // Runs after row 5 is written, so a case may overwrite characters of the row as well as set
  // registers; the last case relies on this.
  std::function<void(Machine&)> before;
  std::function<void(const Machine&)> after;
};

// The cases pin an order within one microstep: a source drives the bus, the destinations load from
// it, then the Pc increment, the ALU inputs and memory see the loaded values. Swapping two of
// these phases breaks at least one case.
TEST(Microstep, PositionsCombineInTheOrderOfTheClock) {
  const StepCase cases[] = {
      {"Pc onto the bus into Mar",
       {6, 3},
       [](Machine& m) { m.Pc = 9; },
       [](const Machine& m) { EXPECT_EQ(m.Mar, 9); }},
      {"the highest source wins",
       {8, 10, 4},
       [](Machine& m) { m.Mar = 1, m.T = 2; },
       [](const Machine& m) { EXPECT_EQ(m.Mdr, 2); }},
      {"a destination without a source takes the held bus",
       {1},
       [](Machine& m) { m.bus = 44; },
       [](const Machine& m) { EXPECT_EQ(m.Pc, 44); }},
      {"R[rx] onto the bus and back",
       {5, 0},
       [](Machine& m) { m.R[0] = 3; },
       [](const Machine& m) {
         EXPECT_EQ(m.R[0], 3);
         EXPECT_EQ(m.bus, 3);
       }},
      {"rx starts at register 0",
       {5, 4},
       [](Machine& m) { m.R[0] = 8, m.R[1] = 9; },
       [](const Machine& m) { EXPECT_EQ(m.Mdr, 8); }},
      {"rx and the ads field come from the Ir before its load",
       {12, 7, 2, 0},
       [](Machine& m) { m.Ir = 0x0c07; },  // r 3, ads 7
       [](const Machine& m) {
         // The old Ir supplies both ads 7 and r 3. Had rx been selected after the load, the new Ir
         // of 7 has r 0, and R[0] would be written instead of R[3].
         EXPECT_EQ(m.Ir, 7);
         EXPECT_EQ(m.rx, 3);
         EXPECT_EQ(m.R[3], 7);
       }},
      {"the low field of the old Ir; positions 13 and 14, the highest wins",
       {13, 14, 11, 0},
       [](Machine& m) { m.Ir = 0x01e5; },  // r1 7, r2 4, low 5
       [](const Machine& m) {
         // 0x01e5 holds 7, 4 and 5 in its three lowest 3-bit fields. Position 14 selects r2, so rx
         // is 4 and not 7.
         EXPECT_EQ(m.rx, 4);
         EXPECT_EQ(m.R[4], 5);
       }},
      {"the ALU inputs use the newly loaded Ir",
       {9, 2, 15, 18, 21},
       [](Machine& m) { m.Mdr = 0x0050, m.R[1] = 30, m.R[2] = 12; },  // r1 1, r2 2
       [](const Machine& m) {
         // 30 + 12 gives 42. With the old Ir of 0 both inputs would come from R[0], and T would be
         // 0.
         EXPECT_EQ(m.p1, 30);
         EXPECT_EQ(m.muxi1, 12);
         EXPECT_EQ(m.T, 42);
       }},
      {"position 15 loads muxi1 though 17 sets p1",
       {15, 17},
       [](Machine& m) { m.Ir = 0x0050, m.R[1] = 30, m.R[2] = 12; },
       [](const Machine& m) {
         EXPECT_EQ(m.p1, 12);
         EXPECT_EQ(m.muxi1, 12);
       }},
      {"the bus into Pc, then plus 1",
       {9, 1, 26},
       [](Machine& m) { m.Mdr = 20, m.Pc = 3; },
       [](const Machine& m) { EXPECT_EQ(m.Pc, 21); }},
      {"the old Pc onto the bus, then plus 1",
       {6, 3, 26},
       [](Machine& m) { m.Pc = 3; },
       [](const Machine& m) {
         // Mar gets 3 because the bus was driven before the increment.
         EXPECT_EQ(m.Mar, 3);
         EXPECT_EQ(m.Pc, 4);
       }},
      {"Pc plus 1 wraps",
       {26},
       [](Machine& m) { m.Pc = INT32_MAX; },
       [](const Machine& m) { EXPECT_EQ(m.Pc, INT32_MIN); }},
      {"a read at the newly loaded Mar",
       {7, 3, 24},
       [](Machine& m) { m.Ir = 12, m.M[12] = -6; },
       [](const Machine& m) { EXPECT_EQ(m.Mdr, -6); }},
      {"a write of the bus value",
       {6, 4, 25},
       [](Machine& m) { m.Pc = 77, m.Mar = 2; },
       [](const Machine& m) { EXPECT_EQ(m.M[2], 77); }},
      {"read and write together write the word back",
       {24, 25},
       [](Machine& m) { m.Mar = 4, m.M[4] = 5; },
       [](const Machine& m) {
         // The read comes first: a write done before it would store the initial Mdr, 0, over the
         // 5.
         EXPECT_EQ(m.Mdr, 5);
         EXPECT_EQ(m.M[4], 5);
       }},
      {"memory wraps at 1024",
       {24},
       [](Machine& m) { m.Mar = 1024 + 6, m.M[6] = 66; },
       [](const Machine& m) { EXPECT_EQ(m.Mdr, 66); }},
      {"a negative address takes its low 10 bits",
       {6, 4, 25},
       [](Machine& m) { m.Mar = -1, m.Pc = 1; },
       [](const Machine& m) { EXPECT_EQ(m.M[1023], 1); }},
      {"p2 takes the bus of the same microstep",
       {6, 19, 16, 21},
       [](Machine& m) { m.Pc = 5, m.Ir = 0x0040, m.R[1] = 2; },
       [](const Machine& m) {
         // The bus carries Pc, 5, and r1 of 0x0040 is 1, so T is R[1] + 5 = 7.
         EXPECT_EQ(m.p2, 5);
         EXPECT_EQ(m.T, 7);
       }},
      {"T reaches the bus only in a later microstep",
       {10, 19, 23, 4},
       [](Machine& m) { m.T = 10, m.p1 = 100; },
       [](const Machine& m) {
         // The bus was driven with the old T, 10, before the ALU made 100 + 1.
         EXPECT_EQ(m.Mdr, 10);
         EXPECT_EQ(m.T, 101);
       }},
      {"the highest ALU position decides",
       {20, 21, 22},
       [](Machine& m) { m.p1 = 3, m.p2 = 5; },
       [](const Machine& m) {
         // Position 22 subtracts, 3 - 5 = -2; position 21 would have given 8.
         EXPECT_EQ(m.T, -2);
         EXPECT_EQ(m.S, 1);
         EXPECT_EQ(m.Z, 0);
       }},
      {"no ALU position leaves T and the flags",
       {16, 19},
       [](Machine& m) { m.T = 0, m.R[0] = 1; },
       [](const Machine& m) {
         // T is 0 while Z stays 0: the flags are set by an ALU operation, not derived from
         // whatever T holds.
         EXPECT_EQ(m.T, 0);
         EXPECT_EQ(m.Z, 0);
         EXPECT_EQ(m.S, 0);
       }},
      {"characters other than 1 assert nothing",
       {},
       [](Machine& m) { m.ms[5][6] = 'X', m.ms[5][3] = '\n', m.Pc = 4; },
       [](const Machine& m) { EXPECT_EQ(m.Mar, 0); }},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m{};
    Captured console;
    m.mpc = 5;
    m.trace = 1;
    put_row(m, 5, c.asserted);
    c.before(m);
    EXPECT_TRUE(microstep(m, console.out()));
    c.after(m);
    EXPECT_EQ(m.clock, 1);
    // No case asserts position 27, so the next row is 6 and no instruction ends here.
    EXPECT_EQ(m.ninst, 0);
  }
}

TEST(Microstep, NextAddress) {
  const struct {
    const char* what;
    // Positions 31 to 35 form the address field, weighing 16, 8, 4, 2 and 1: {32, 35} is 8 + 1 =
    // 9. Position 29 tests the condition numbered in Ir bits 12 to 10, so 0x0400 picks condition
    // 1, and jumps when it fails.
    std::initializer_list<int> asserted;
    word ir, z, s, next;
  } cases[] = {
      {"steps on", {}, 0, 0, 0, 6},
      {"position 28 steps on", {28, 31}, 0, 0, 0, 6},
      {"jump to the field", {27, 32, 35}, 0, 0, 0, 9},
      {"jump to an empty field: an instruction boundary", {27}, 0, 0, 0, 0},
      {"jump to 31", {27, 31, 32, 33, 34, 35}, 0, 0, 0, 31},
      {"condition 0 always holds: never jumps", {29, 31}, 0x0000, 0, 0, 6},
      {"condition 7 never holds: always jumps", {29, 31}, 0x1c00, 0, 0, 16},
      {"condition 1 (Z) holding steps on", {29, 31}, 0x0400, 1, 0, 6},
      {"condition 1 (Z) not holding jumps", {29, 31}, 0x0400, 0, 0, 16},
      {"position 27 jumps whatever 29 finds", {27, 29, 33}, 0x0000, 0, 0, 4},
      {"decode wins over 27", {27, 30, 31}, 0x2000, 0, 0, 6},
      {"decode wins over 29", {29, 30, 31}, 0x7c00, 0, 0, 26},  // op 3, r 7
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m{};
    Captured console;
    // Stepping on from here gives 6, and the field {31} gives 16, which tells the two outcomes
    // apart.
    m.mpc = 5;
    m.Ir = c.ir;
    m.Z = c.z;
    m.S = c.s;
    put_row(m, 5, c.asserted);
    microstep(m, console.out());
    EXPECT_EQ(m.mpc, c.next);
  }
}

// The fetch of the worked example: Pc to Mar; read, Pc plus 1; Mdr to Ir and dispatch.
void put_fetch(Machine& m) {
  put_row(m, 0, {6, 3});
  put_row(m, 1, {24, 26});
  // The dispatch must go by the Ir loaded in this same row; the old Ir of 0 would send the first
  // instruction to op 0's row.
  put_row(m, 2, {9, 2, 30});
}

TEST(Run, PrintTrapThenStopTrap) {
  Machine m{};
  Captured console;
  put_fetch(m);
  m.M[0] = 0xf040;  // xop 8, r1 1: print R0
  m.M[1] = 0xf000;  // xop 8, r1 0: stop
  m.trace = 1;
  run_sliced(m, decode_control_store(m), console.out());
  // The print trap executes row 0 in its own microstep, so the stop trap is not counted.
  EXPECT_EQ(console.text(), "0\n1 instructions 7 clocks CPI = 7.000000\n");
  // Three fetch rows, the print trap sharing its microstep with row 0, rows 1 and 2, then the stop
  // trap: 3 + 1 + 2 + 1 = 7.
  EXPECT_EQ(m.clock, 7);
  EXPECT_EQ(m.ninst, 1);
}

TEST(Run, EndsAtTheTrapStates) {
  const struct {
    const char* what;
    word instruction;
    const char* output;
  } cases[] = {
      {"op 4 has no microcode", 0x8000, "undef opcode\n"},
      {"xop 9 has no microcode", 0xf200, "undef opcode\n"},
      {"trap code 2", 0xf080, "undef opcode\n"},
      {"trap code 7", 0xf1c0, "undef opcode\n"},
      {"trap code 0", 0xf000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m{};
    Captured console;
    put_fetch(m);
    m.M[0] = c.instruction;
    m.trace = 1;
    run_sliced(m, decode_control_store(m), console.out());
    // Three fetch rows and one trap microstep make 4 clocks, whichever trap ends the run. Only the
    // text before the summary differs.
    EXPECT_EQ(console.text(), std::string(c.output) + "1 instructions 4 clocks CPI = 4.000000\n");
  }
}

TEST(Run, AnEmptyControlStepsIntoTheStopTrap) {
  Machine m{};
  Captured console;
  m.trace = 1;
  run_sliced(m, decode_control_store(m), console.out());
  // Rows 0 to 33 step on one by one, 34 clocks, and the trap state takes one more. Ir is still 0,
  // so its code field is 0, which stops without a message.
  EXPECT_EQ(console.text(), "1 instructions 35 clocks CPI = 35.000000\n");
}

TEST(Run, ARowZeroThatJumpsToZeroIsAnInstructionEveryMicrostep) {
  Machine m{};
  Captured console;
  // Pc is loaded from the bus before it is incremented, so each round nets plus 1, and position 27
  // with an empty field returns to row 0.
  put_row(m, 0, {6, 26, 1, 27});  // Pc onto the bus and back, plus 1
  m.trace = 1;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(microstep(m, console.out()));
  EXPECT_EQ(m.ninst, 3);
  EXPECT_EQ(console.text(),
            "PC    1 IR    0 op 0 xop 0 R0 0 R1 0 R2 0 R7 0 Z 0 S 0\n"
            "PC    2 IR    0 op 0 xop 0 R0 0 R1 0 R2 0 R7 0 Z 0 S 0\n"
            "PC    3 IR    0 op 0 xop 0 R0 0 R1 0 R2 0 R7 0 Z 0 S 0\n");
}

}  // namespace
}  // namespace mpsim
