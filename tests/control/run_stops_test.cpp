// Stops of the microstep loop: before the microstep of a row or a trap state, at the end of
// an instruction, and resuming past one; each stop is where plain single steps say it must be.
#include <gtest/gtest.h>

#include <cstring>

#include "control/microstep.hpp"
#include "test_support.hpp"

namespace mpsim {
namespace {

using testing::Captured;
using testing::Random;

TEST(RunStops, EachStopIsWhereSingleStepsSayItIs) {
  Random rnd(42);
  for (int trial = 0; trial < 500; ++trial) {
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    static Machine start, stepped, stopped;
    start = Machine{};
    for (int i = 0, n = 1 + rnd.below(34); i < n; ++i) rnd.row(start.ms[i]);
    for (word& w : start.M) w = static_cast<word>(rnd.raw() & 0xffff);
    start.trace = rnd.below(2);
    const decoded_store store = decode_control_store(start);
    run_stops stops;
    for (bool& b : stops.before_row) b = rnd.below(6) == 0;
    stops.after_instruction = rnd.below(3) == 0;
    stops.before_trap = rnd.below(2) == 0;

    stopped = start;
    stepped = start;
    Captured a, b;
    for (int leg = 0; leg < 5; ++leg) {
      const std::int64_t before = stopped.clock;
      const bool going = run(stopped, store, a.out(), 500, &stops);
      stops.resume = true;
      // Single steps up to the same clock, each checked for a stop that came too late.
      bool stepped_going = true;
      while (stepped.clock < stopped.clock && stepped_going) {
        const bool at_row = stepped.clock > before && stepped.mpc < control_store_rows &&
                            stops.before_row[stepped.mpc];
        ASSERT_FALSE(at_row) << "a stop before row " << stepped.mpc << " was passed";
        ASSERT_FALSE(stepped.clock > before && stepped.mpc >= trap_state && stops.before_trap)
            << "a stop before the trap state was passed";
        stepped_going = run(stepped, store, b.out(), 1);
        const bool ended_instruction = stepped.mpc == 0 && stepped.clock < stopped.clock;
        ASSERT_FALSE(stops.after_instruction && ended_instruction && stepped_going)
            << "a stop at the end of an instruction was passed";
      }
      ASSERT_EQ(going, stepped_going);
      ASSERT_TRUE(testing::same_machine(stopped, stepped));
      if (!going) break;
    }
    EXPECT_EQ(a.text(), b.text());
  }
}

// After a print trap, the same microstep runs row 0: a stop before row 0 waits for the next.
TEST(RunStops, RowZeroAfterAPrintTrapRunsInTheTrapsClock) {
  static Machine m;
  m = Machine{};
  testing::put_row(m, 0, {6, 3});
  testing::put_row(m, 1, {24, 26});
  testing::put_row(m, 2, {9, 2, 30});
  m.M[0] = 0xf040;  // print
  m.M[1] = 0xf000;  // stop
  const decoded_store store = decode_control_store(m);
  run_stops stops;
  stops.before_row[0] = true;
  stops.resume = true;  // the run begins at row 0
  Captured console;
  // Rows 0, 1, 2; the trap prints and runs row 0 in its own clock, without a stop; rows 1, 2;
  // the stop trap.
  EXPECT_FALSE(run(m, store, console.out(), 100, &stops));
  EXPECT_EQ(m.clock, 7);
  EXPECT_EQ(console.text(), "0\n1 instructions 7 clocks CPI = 7.000000\n");
}

}  // namespace
}  // namespace mpsim
