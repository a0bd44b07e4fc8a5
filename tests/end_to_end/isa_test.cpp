// The bundled instruction set: every instruction takes the clocks of the instruction time
// table, fetch included, and every example carries the same microprogram.
#include "end_to_end/harness.hpp"

namespace mpsim::end_to_end {
namespace {

const fs::path examples = fs::path(MPSIM_SOURCE_DIR) / "examples";

TEST_F(EndToEnd, EachInstructionTakesTheClocksOfTheTable) {
  const struct {
    const char* instruction;
    int clocks;
  } cases[] = {
      {"i 0 1 100", 6},    // LOAD
      {"i 1 1 100", 7},    // STORE
      {"i 2 1 100", 5},    // LDI
      {"i 3 0 1", 5},      // BR always: taken
      {"i 3 7 1", 4},      // BR never: back early
      {"i 7 0 1 2", 5},    // MOV
      {"i 7 1 1 0", 6},    // INC
      {"i 7 2 1 2", 7},    // STX
      {"i 7 3 1 2", 5},    // SUB
      {"i 7 4 1 2", 4},    // CMP
      {"i 7 5 1 2", 5},    // ADD
      {"i 7 6 1 0", 4},    // TST
      {"i 7 7 1 2 3", 8},  // LDX
  };
  put("mpgm.txt", read_file(examples / "isa" / "mpgm.txt"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instruction);
    // The instruction, then the stop trap: 3 clocks of fetch and 1 at the trap state.
    put("in.obj", std::string(c.instruction) + " i 7 8 0 0 e");
    Result r = run();
    EXPECT_EQ(r.status, 0);
    const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    EXPECT_EQ(last.substr(0, last.find(" CPI")),
              "2 instructions " + std::to_string(c.clocks + 4) + " clocks");
  }
}

TEST_F(EndToEnd, EveryExampleOfTheInstructionSetCarriesItsMicroprogram) {
  const std::string isa = read_file(examples / "isa" / "mpgm.txt");
  int examples_on_it = 0;
  for (const auto& entry : fs::directory_iterator(examples)) {
    // Every example that runs, but the first, which has a microprogram of its own.
    if (entry.path().filename() == "first" || !fs::exists(entry.path() / "expected.out")) continue;
    EXPECT_EQ(read_file(entry.path() / "mpgm.txt"), isa) << entry.path();
    ++examples_on_it;
  }
  EXPECT_GE(examples_on_it, 5);
}

}  // namespace
}  // namespace mpsim::end_to_end
