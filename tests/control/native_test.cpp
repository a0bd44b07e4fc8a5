// Native code for microcode loops, held to the microstep loop without it: the whole machine and
// every output byte agree after every slice of a run, however the run is sliced.
#include "control/native.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "control/microstep.hpp"
#include "test_support.hpp"

namespace mpsim {
namespace {

using testing::Captured;
using testing::put_row;
using testing::Random;

// Runs `start` in slices of `slice` microsteps, `budget` in all, with native code and without,
// and says where the two first differ: the machines after every slice, the output at the end.
std::string differences(const Machine& start, std::uint64_t slice, std::uint64_t budget) {
  static Machine with, without;
  with = start;
  without = start;
  const decoded_store store = decode_control_store(start);
  Captured a, b;
  for (std::uint64_t used = 0; used < budget; used += slice) {
    const bool going = run(with, store, a.out(), slice);
    const bool reference = interpret(without, store, b.out(), slice);
    if (going != reference)
      return "one run ended, the other did not, by microstep " + std::to_string(used);
    if (!testing::same_machine(with, without))
      return "the machines differ after microstep " + std::to_string(with.clock);
    if (!going) break;
  }
  return a.text() == b.text() ? "" : "the output differs";
}

word format_a(int op, int r, int ads, int high = 0) {
  return static_cast<word>(static_cast<std::uint32_t>(high) << 16 | op << 13 | r << 10 | ads);
}
word format_b(int xop, int r1, int r2 = 0, int high = 0) {
  return static_cast<word>(static_cast<std::uint32_t>(high) << 16 | 7 << 13 | xop << 9 | r1 << 6 |
                           r2 << 3);
}

// A store whose instructions loop in their microcode, each on the condition that the r field
// of the word names, so that every test of the flags is met: op 0 counts R[r1] up; op 1 writes
// R[r] to memory from ads on, stepping Mar by R[r1] (over the program itself); op 2 loads Ir
// from Pc inside its loop; op 3 reads R[rx] before any select; xop 0 subtracts ads; xop 2
// leaves a run of three rows from its first for a row of its own; xop 5 counts Pc up while
// Z holds, touching no flag; xop 7 sets Pc to ads and counts it up round its loop, a
// constant that is another each round; xop 8 traps.
Machine looping_machine() {
  Machine m{};
  put_row(m, 0, {6, 3});
  put_row(m, 1, {24, 26});
  put_row(m, 2, {9, 2, 30});
  put_row(m, 3, {16, 23});                 // T <- R[r1] + 1
  put_row(m, 4, {13, 10, 0, 29, 34, 35});  // R[r1] <- T; to 3 unless cond r
  put_row(m, 5, {27});                     // next
  put_row(m, 6, {7, 3});                   // Mar <- ads
  put_row(m, 7, {12, 5, 4, 25});           // M[Mar] <- R[r]
  put_row(m, 8, {8, 19, 16, 21});          // T <- R[r1] + Mar
  put_row(m, 9, {10, 3, 29, 33, 34, 35});  // Mar <- T; to 7 unless cond r
  put_row(m, 10, {27});
  put_row(m, 13, {16, 23, 29, 31});  // T <- R[r1] + 1; to 16 unless cond r
  put_row(m, 14, {});
  put_row(m, 15, {27});
  put_row(m, 16, {13, 10, 0, 27, 32, 33, 35});  // R[r1] <- T; to 13
  put_row(m, 17, {7, 19, 16, 22});              // T <- R[r1] - ads
  put_row(m, 18, {13, 10, 0, 29, 31, 35});      // R[r1] <- T; to 17 unless cond r
  put_row(m, 19, {27});
  put_row(m, 22, {26, 29, 31, 33, 34});     // Pc <- Pc + 1; to 22 unless not Z
  put_row(m, 24, {6, 2, 16, 23});           // Ir <- Pc; T <- R[r1] + 1
  put_row(m, 25, {13, 10, 0, 29, 31, 32});  // R[r1] <- T; to 24 unless cond r
  put_row(m, 26, {5, 19, 16, 21});          // T <- R[r1] + R[rx]
  put_row(m, 27, {10, 0, 29, 31, 32, 34});  // R[rx] <- T; to 26 unless cond r
  put_row(m, 28, {27});
  put_row(m, 29, {7, 1});                           // Pc <- ads
  put_row(m, 30, {26, 16, 23});                     // Pc <- Pc + 1; T <- R[r1] + 1
  put_row(m, 31, {13, 10, 0, 29, 31, 32, 33, 34});  // R[r1] <- T; to 30 unless cond r
  put_row(m, 32, {27});
  m.trace = 1;
  return m;
}

TEST(NativeLoops, AgreeWithTheMicrostepLoopHoweverARunIsSliced) {
  ASSERT_TRUE(compiling_loops()) << "no native code in this build";
  struct program {
    const char* what;
    std::vector<word> words;
    std::vector<std::pair<int, word>> registers;
    word z = 0, s = 0;  // as a test may set them, not only as the ALU does
  };
  const word print = format_b(8, 1), stop = format_b(8, 0);
  const program programs[] = {
      {"a count up to zero, on Z", {format_a(0, 1, 3 << 6), print, stop}, {{3, -3000}}},
      {"instruction words with the high 16 bits set",
       {format_a(0, 1, 4 << 6, 0xffff), format_a(0, 1, 4 << 6, 0x8001), format_b(0, 5, 0, 0x1234),
        print, stop},
       {{4, -900}, {5, 600}}},
      {"every condition of the flags",
       {format_a(0, 1, 1 << 6), format_a(0, 2, 2 << 6), format_a(0, 3, 3 << 6),
        format_a(0, 4, 4 << 6), format_a(0, 5, 5 << 6), format_a(0, 6, 6 << 6),
        format_b(0, 7, 0, 0), stop},
       {{1, -500}, {2, 0}, {3, 0x7fffff00}, {4, 0x7ffffe00}, {5, -700}, {6, -700}, {7, 900}}},
      {"rx used before any select",
       {format_a(0, 0, 4 << 6), format_a(3, 3, 6 << 6), print, stop},
       {{4, 0x7fffffff - 900}, {6, 3}}},
      {"a program that writes over itself",
       {format_a(1, 1, 0x200 | 2 << 6), stop},
       {{1, print}, {2, -1}}},
      {"a loop that leaves a long run early for a short one",
       {format_b(2, 1), print, stop},
       {{1, -3000}}},
      {"Ir loaded within the loop",
       {format_a(0, 1, 3 << 6), format_a(2, 1, 3 << 6), stop},
       {{3, -400}}},
      {"a loop on flags that no ALU result gives: Z and S both set",
       {format_b(5, 0), stop},
       {},
       1,
       1},
      {"a loop on flags that no ALU result gives: Z = 2", {format_b(5, 0), stop}, {}, 2, 0},
      {"a loop on flags that an ALU result gives", {format_b(5, 0), stop}, {}, 1, 0},
      {"a constant counted up round a loop: more ways into its run than it is laid for",
       {format_b(7, 1), print, stop},
       {{1, 0x7fffff00}}},
  };
  for (const program& p : programs) {
    Machine m = looping_machine();
    for (std::size_t i = 0; i < p.words.size(); ++i) m.M[i] = p.words[i];
    for (auto [r, value] : p.registers) m.R[r] = value;
    m.Z = p.z, m.S = p.s;
    for (std::uint64_t slice : {1u, 2u, 3u, 5u, 7u, 64u, 129u, 1000u, 100000u}) {
      SCOPED_TRACE(std::string(p.what) + ", slices of " + std::to_string(slice));
      EXPECT_EQ(differences(m, slice, std::min<std::uint64_t>(200'000, 5'000 * slice)), "");
    }
  }
  EXPECT_GE(compiled_loops(), 8) << "the loops ran as native code";
}

// A debugger's run: native code leaves before each row where the run stops, and the run stops
// there, where single steps of the microstep loop say it must.
TEST(NativeLoops, LeaveTheRunToItsStops) {
  Machine start = looping_machine();
  start.M[0] = format_a(0, 1, 3 << 6);
  start.M[1] = format_a(1, 1, 0x200 | 2 << 6);  // writes prints over the program
  start.R[3] = -5000, start.R[1] = format_b(8, 1), start.R[2] = -1;
  const decoded_store store = decode_control_store(start);
  for (int variant = 0; variant < 4; ++variant) {
    SCOPED_TRACE(::testing::Message() << "variant " << variant);
    run_stops stops;
    stops.before_row[variant == 0 ? 5 : 10] = true;  // after a loop
    stops.before_row[0] = variant == 2;              // which a print trap's microstep goes on into
    stops.after_instruction = variant == 1;
    stops.before_trap = variant == 3;
    static Machine stopped, stepped;
    stopped = start;
    stepped = start;
    Captured a, b;
    for (int leg = 0; leg < 400; ++leg) {
      const std::int64_t from = stopped.clock;
      const bool going = run(stopped, store, a.out(), 100'000, &stops);
      stops.resume = true;
      bool stepped_going = true;
      while (stepped.clock < stopped.clock && stepped_going) {
        ASSERT_FALSE(
            stepped.clock > from &&
            (stepped.mpc < control_store_rows ? stops.before_row[stepped.mpc] : stops.before_trap))
            << "a stop before row " << stepped.mpc << " was passed";
        stepped_going = interpret(stepped, store, b.out(), 1);
        ASSERT_FALSE(stops.after_instruction && stepped.mpc == 0 && stepped.clock < stopped.clock &&
                     stepped_going)
            << "a stop at the end of an instruction was passed";
      }
      ASSERT_EQ(going, stepped_going);
      ASSERT_TRUE(testing::same_machine(stopped, stepped)) << "at microstep " << stopped.clock;
      if (!going) break;
    }
    EXPECT_EQ(a.text(), b.text());
    EXPECT_GT(compiled_loops(), 0) << "the loops ran as native code";
  }
}

// A loop of print traps goes on in native code through the fetch while the fetch loads Ir with
// the same fields again; with other fields it leaves after the fetch's last row, for the row that
// decode sends the new word to. A line that cannot be written ends the run after its trap, as it
// does in the microstep loop.
TEST(NativeLoops, GoOnThroughPrintTrapsAndTheFetch) {
  const word print = format_b(8, 1);
  const std::pair<const char*, std::vector<word>> programs[] = {
      {"PRINT all round memory", {print}},
      {"PRINT words that differ in bits 31..16 only", {print, print | 0x10000, print | -0x10000}},
      {"PRINT words whose fields differ", {print, format_b(8, 1, 1)}},
      {"PRINT and a word that ends its instruction at once", {print, print, format_b(1, 0)}},
  };
  for (const auto& [what, words] : programs) {
    Machine m = looping_machine();
    for (std::size_t a = 0; a < memory_words; ++a) m.M[a] = words[a % words.size()];
    m.R[0] = -7;
    for (std::uint64_t slice : {1u, 7u, 1000u, 100000u}) {
      SCOPED_TRACE(std::string(what) + ", slices of " + std::to_string(slice));
      EXPECT_EQ(differences(m, slice, 300'000), "");
    }
  }
  if (loops_print()) {
    EXPECT_GE(compiled_loops(), 1) << "the print traps ran as native code";
  }

  // A debugger's run that stops before traps stops where a loop's word falls into the trap
  // state, after rows run as native code.
  Machine stopping = looping_machine();
  put_row(stopping, 29, {16, 23});                         // T <- R[r1] + 1
  put_row(stopping, 30, {13, 10, 0, 29, 31, 32, 33, 35});  // R[r1] <- T; to 29 unless cond r
  put_row(stopping, 31, {});                               // on into 34, the trap state
  put_row(stopping, 32, {});
  stopping.M[0] = format_b(7, 1);  // a trap of code 1, where its loop ends
  stopping.R[1] = 0x7fff0000;
  stopping.trace = 0;
  const decoded_store traps = decode_control_store(stopping);
  run_stops before_traps;
  before_traps.before_trap = true;
  Captured out;
  EXPECT_TRUE(run(stopping, traps, out.out(), 1'000'000, &before_traps));
  EXPECT_EQ(stopping.mpc, trap_state);
  EXPECT_EQ(stopping.R[1], INT32_MIN);
  EXPECT_EQ(out.text(), "");

  if (!loops_print()) return;  // the rest is of a Linux system's /dev/full
  Machine with = looping_machine(), without;
  for (word& w : with.M) w = print;
  without = with;
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  Console a(full), b(full);
  const decoded_store prints = decode_control_store(with);
  EXPECT_FALSE(run(with, prints, a, 2'000'000));
  EXPECT_FALSE(interpret(without, prints, b, 2'000'000));
  EXPECT_LT(with.clock, 1'000'000) << "the write failed";
  EXPECT_TRUE(testing::same_machine(with, without)) << with.clock << " against " << without.clock;
  std::fclose(full);
}

TEST(NativeLoops, AreMadeForLoopsThatRunLongAndOnlyForThem) {
  Machine m = looping_machine();
  put_row(m, 31, {26});  // a store of its own, whose table starts empty
  m.M[0] = format_a(0, 1, 3 << 6);
  m.R[3] = -30000;  // 60 000 microsteps: found at several looks
  m.M[1] = format_b(8, 0);
  const decoded_store store = decode_control_store(m);
  loop_code(store, m.M[1], 1);  // this store's table, empty
  Captured out;
  Machine once = m;
  once.R[3] = -10;  // ten rounds: too few to be worth compiling
  run(once, store, out.out(), 1'000'000);
  EXPECT_EQ(compiled_loops(), 0);
  run(m, store, out.out(), 1'000'000);
  EXPECT_EQ(compiled_loops(), 1);
  EXPECT_EQ(loop_code(store, format_a(2, 1, 3 << 6), 24), nullptr) << "its loop loads Ir";
  EXPECT_EQ(loop_code(store, format_a(2, 1, 3 << 6), 24), nullptr);
}

// A row that the code both falls into and jumps to reads its own values on both ways: what a
// copy left in a register on the way in holds for that way only. Here R2 <- bus follows
// bus <- T falling in, bus <- Pc jumping back; T, from R2, turns negative when Pc overflows.
TEST(NativeLoops, ARowFallenIntoAndJumpedToReadsTheValuesOfEither) {
  Machine m = looping_machine();
  put_row(m, 29, {10});                                 // bus <- T, on into 30
  put_row(m, 30, {14, 0});                              // R[r2] <- bus
  put_row(m, 31, {6, 26, 17, 23, 29, 31, 32, 33, 34});  // bus <- Pc; Pc + 1; T <- R[r2] + 1;
                                                        // to 30 unless S
  m.Ir = format_b(7, 1, 2), m.mpc = 29, m.T = 5, m.Pc = 2147483647 - 3000;  // Z and S are T's
  const decoded_store store = decode_control_store(m);
  Captured out;
  Machine seen = m;
  run(seen, store, out.out(), 10);  // found at row 29 once
  Machine native = m, reference = m;
  run(native, store, out.out(), 20'000);  // and again: compiled from row 29
  interpret(reference, store, out.out(), 20'000);
  EXPECT_EQ(compiled_loops(), 1);
  EXPECT_TRUE(testing::same_machine(native, reference));
}

// A run whose looks keep finding nothing stops looking; the next run looks again.
TEST(NativeLoops, ARunThatFindsNothingStopsLookingAndTheNextLooksAgain) {
  Machine steps = looping_machine();
  put_row(steps, 31, {26, 25});                // a store of its own
  for (word& w : steps.M) w = format_b(1, 0);  // a word of one row all round memory, for ever
  const decoded_store store = decode_control_store(steps);
  loop_code(store, steps.M[1], 1);  // this store's table, empty
  Captured out;
  EXPECT_EQ(differences(steps, 100'000, 300'000), "");
  run(steps, store, out.out(), 300'000);
  EXPECT_EQ(compiled_loops(), 0);
  Machine counts = looping_machine();
  put_row(counts, 31, {26, 25});
  counts.M[0] = format_a(0, 1, 3 << 6);
  counts.R[3] = -30000;
  counts.M[1] = format_b(8, 0);
  run(counts, store, out.out(), 1'000'000);
  EXPECT_EQ(compiled_loops(), 1);
}

// Every condition where T meets 0: op 0 takes ads off R[r1] (or adds it) until its condition
// holds, for 20 000 rounds and more (long enough to be compiled), from a multiple of ads (T is 0 on
// the way), from one past it, and from below 0.
TEST(NativeLoops, EveryConditionAgreesWhereTMeetsZero) {
  Machine m{};
  put_row(m, 0, {6, 3});
  put_row(m, 1, {24, 26});
  put_row(m, 2, {9, 2, 30});
  put_row(m, 4, {13, 10, 0, 29, 34, 35});  // R[r1] <- T; to 3 unless cond r
  put_row(m, 5, {27});                     // next
  const int ads = 1 << 6 | 5;              // r1 = 1, 69 off (or on) each round
  for (int cond = 0; cond < 8; ++cond) {
    for (int alu : {22, 21})  // T <- R[r1] - ads, T <- R[r1] + ads
      for (word start : {69 * 20'000, 69 * 20'000 + 1, -69 * 20'000, -69 * 20'000 - 1}) {
        SCOPED_TRACE("condition " + std::to_string(cond) + ", position " + std::to_string(alu) +
                     ", from " + std::to_string(start));
        put_row(m, 3, {7, 19, 16, alu});
        Machine p = m;
        p.M[0] = format_a(0, cond, ads), p.M[1] = format_b(8, 1), p.M[2] = format_b(8, 0);
        p.R[1] = start;
        EXPECT_EQ(differences(p, 5'000, 100'000), "");
      }
  }
}

// A loop that reads and writes the one word at Mar, which the code keeps in a register: it
// is taken on the way in and put back on every way out (the budget's end, the loop's end,
// from where the next instructions go on), also where Mar lies beyond memory.
TEST(NativeLoops, KeepTheWordAtMarAndPutItBack) {
  Machine m{};
  put_row(m, 0, {6, 3});
  put_row(m, 1, {24, 26});
  put_row(m, 2, {9, 2, 30});
  put_row(m, 3, {14, 5, 3});        // Mar <- R[r2]
  put_row(m, 4, {24});              // read
  put_row(m, 5, {13, 9, 0});        // R[r1] <- Mdr
  put_row(m, 6, {16, 23});          // T <- R[r1] + 1
  put_row(m, 7, {13, 10, 0, 4});    // R[r1] <- T; Mdr <- bus
  put_row(m, 8, {25, 29, 33, 35});  // write; to 4 unless Z
  put_row(m, 9, {27});              // next
  for (word mar : {700, 700 + 1024 * 5, -324})
    for (word start : {-30'000, -3, 0}) {  // to 0 after 30 000 rounds, 3, or not before the end
      SCOPED_TRACE("Mar " + std::to_string(mar) + ", from " + std::to_string(start));
      Machine p = m;
      p.M[0] = format_a(0, 1, 1 << 6 | 3 << 3), p.M[1] = format_b(8, 1), p.M[2] = p.M[0];
      p.M[3] = format_b(8, 0);
      p.R[3] = mar, p.M[700] = start;
      for (std::uint64_t slice : {1u, 7u, 4099u, 100'000u})
        EXPECT_EQ(differences(p, slice, 200'000), "") << "slices of " << slice;
    }
}

// Words that differ only in bits their rows do not read (31..16, and here r2 and the low
// field) share one code.
TEST(NativeLoops, WordsOfTheSameCodeShareIt) {
  const Machine m = looping_machine();
  const decoded_store store = decode_control_store(m);
  native_loop first = nullptr;
  for (int unread = 0; unread < 64; ++unread)
    for (int high : {0, 1, 0x8000}) {
      const word ir = format_a(0, 1, 3 << 6 | unread, high);  // r1 = 3, on Z
      loop_code(store, ir, 3);
      const native_loop code = loop_code(store, ir, 3);
      if (!first) first = code;
      EXPECT_EQ(code, first);
    }
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(compiled_loops(), 1);
}

// At the cap the code least recently found is dropped, and only it; a word whose code has
// been dropped twice is not compiled again. Op 0 takes its ads off R[r1] until it is 0: each
// ads its own code.
TEST(NativeLoops, DropTheCodeLeastRecentlyUsedAndGiveUpOnAWordDroppedTwice) {
  Machine m{};
  put_row(m, 0, {6, 3});
  put_row(m, 1, {24, 26});
  put_row(m, 2, {9, 2, 30});
  put_row(m, 3, {7, 19, 16, 22});          // T <- R[r1] - ads
  put_row(m, 4, {13, 10, 0, 29, 34, 35});  // R[r1] <- T; to 3 unless cond r
  put_row(m, 5, {27});
  const decoded_store store = decode_control_store(m);
  auto word_of = [](int k) { return format_a(0, 1, k + 1); };
  auto found = [&](int k) { return loop_code(store, word_of(k), 3) != nullptr; };
  auto compiled = [&](int k) { return !found(k) && found(k); };  // at the second sighting
  for (int k = 0; k < most_compiled_loops; ++k) EXPECT_TRUE(compiled(k)) << k;
  EXPECT_EQ(compiled_loops(), most_compiled_loops);
  for (int k = 1; k < most_compiled_loops; ++k) EXPECT_TRUE(found(k)) << k;
  const int next = most_compiled_loops;
  EXPECT_TRUE(compiled(next)) << "in the place of word 0's code, the least recently used";
  EXPECT_EQ(compiled_loops(), most_compiled_loops);
  for (int k = 1; k <= next; ++k) EXPECT_TRUE(found(k)) << k << " is kept";
  EXPECT_TRUE(compiled(0)) << "word 0 found anew, in the place of word 1's";
  for (int k = 2; k <= next; ++k) EXPECT_TRUE(found(k)) << k << " is kept";
  EXPECT_TRUE(compiled(next + 1)) << "in the place of word 0's, dropped a second time";
  for (int look = 0; look < 5; ++look) EXPECT_FALSE(found(0)) << "word 0 is given up";
  EXPECT_TRUE(compiled(1)) << "word 1, dropped once, is compiled again";
}

TEST(NativeLoops, AgreeOnRandomControlStores) {
  Random rnd(27);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    Machine m{};
    for (int i = 0, n = 1 + rnd.below(34); i < n; ++i) rnd.row(m.ms[i]);
    for (word& w : m.M) w = rnd.any_word();
    for (word& r : m.R) r = rnd.any_word();
    m.trace = rnd.below(2);
    EXPECT_EQ(differences(m, 1 + static_cast<std::uint64_t>(rnd.below(300)), 20'000), "");
  }
}

}  // namespace
}  // namespace mpsim
