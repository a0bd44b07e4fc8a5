#include "debugger/session.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "control/traps.hpp"
#include "machine/instruction_word.hpp"
#include "program/instruction_set.hpp"

namespace mpsim {
namespace {

namespace fs = std::filesystem;

// The address of the instruction under way, against one worked out here while stepping: the
// Pc of the latest microstep that began at row 0 or at a print trap (which goes on with row 0).
TEST(Session, InstructionUnderWayFollowsTheRunBackwardsAndAfterASet) {
  const instruction_set isa = *load_instruction_set("", "session");
  std::string printed;
  Console out(&printed);
  Session session((fs::path(MPSIM_SOURCE_DIR) / "examples/fibonacci").string(), out, isa);
  ASSERT_FALSE(session.load().error);
  std::vector<int> expected;  // by clock
  int under_way = -1;
  while (!session.ended()) {
    const Machine& m = session.machine();
    const bool begins = m.mpc == 0 || (m.mpc == trap_state && IRr1(m.Ir) == trap_print);
    if (begins) under_way = m.Pc;
    session.step(1);
    expected.push_back(session.machine().mpc == 0 ? session.machine().Pc : under_way);
    ASSERT_EQ(session.instruction_under_way(), expected.back()) << session.where();
  }
  const std::int64_t end = session.machine().clock;
  for (const std::int64_t back : {1, 7, 40, 120}) {
    session.back(static_cast<std::uint64_t>(back));
    EXPECT_EQ(session.instruction_under_way(), expected[static_cast<std::size_t>(end - back - 1)])
        << back;
    session.step(static_cast<std::uint64_t>(back));
    EXPECT_EQ(session.instruction_under_way(), expected.back());
  }
  // After a set by hand the history starts there: at row 0 it is Pc, else not known.
  session.back(3);
  session.machine().Pc = 9;
  session.changed_by_hand();
  EXPECT_EQ(session.instruction_under_way(), session.machine().mpc == 0 ? 9 : -1);
}

TEST(Session, AnInstructionThatNeverEndsIsKnownWhileTheHistoryReachesItsStart) {
  const fs::path dir = fs::temp_directory_path() / ("mpsim-session-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Row 0 and row 1 both go to row 1: one instruction, at address 0, that never ends.
  const std::string to_1 = "    " + std::string(27, '0') + "1" + std::string(7, '0') + "1\n";
  std::ofstream(dir / "mpgm.txt") << "2\n" << to_1 << to_1;
  std::ofstream(dir / "in.obj") << "e\n";
  const instruction_set isa = *load_instruction_set("", "session");
  std::string printed;
  Console out(&printed);
  Session session(dir.string(), out, isa);
  ASSERT_FALSE(session.load().error);
  session.step(1'000'000);
  EXPECT_EQ(session.instruction_under_way(), 0);
  session.step(1'000'000);
  EXPECT_EQ(session.instruction_under_way(), 0);  // the answer found before holds
  session.step(10'000'000);                       // past the history's reach
  EXPECT_EQ(session.instruction_under_way(), 0);
  session.back(1);  // searched afresh: the start is no longer within the history
  EXPECT_EQ(session.instruction_under_way(), -1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mpsim
