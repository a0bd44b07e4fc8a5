#include "debugger/why.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "machine/instruction_word.hpp"
#include "program/instruction_set.hpp"

namespace mpsim {
namespace {

namespace fs = std::filesystem;

// The first step of why for each register against an account of the writes kept here while
// stepping, from the positions of each row (0: R[rx] <- bus) and rx as the microstep left it:
// the clock of the last microstep that wrote the register, or none.
TEST(Why, NamesTheMicrostepThatLastWroteARegister) {
  const instruction_set isa = *load_instruction_set("", "why");
  for (const char* example : {"fibonacci", "multiply", "sum"}) {
    SCOPED_TRACE(example);
    std::string printed;
    Console out(&printed);
    Session session((fs::path(MPSIM_SOURCE_DIR) / "examples" / example).string(), out, isa);
    ASSERT_FALSE(session.load().error);
    std::int64_t written[register_count];
    for (std::int64_t& w : written) w = -1;
    for (int k = 0; k < 400 && !session.ended(); ++k) {
      // A print trap goes on with row 0 in its microstep.
      const word mpc = session.machine().mpc;
      const bool writes = session.machine().ms[mpc < control_store_rows ? mpc : 0][0] == '1';
      session.step(1);
      if (writes) written[session.machine().rx] = session.machine().clock;
      if (k % 37 != 0) continue;
      for (int r = 0; r < register_count; ++r) {
        const std::string said = why(session, {state_name::reg, r}, 1);
        SCOPED_TRACE(said);
        if (written[r] < 0) {
          EXPECT_NE(said.find("no row set it"), std::string::npos);
        } else {
          EXPECT_NE(said.find(": written at clock " + std::to_string(written[r]) + " by row"),
                    std::string::npos);
        }
      }
    }
  }
}

}  // namespace
}  // namespace mpsim
