#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "debugger/commands.hpp"
#include "machine/instruction_word.hpp"
#include "program/instruction_set.hpp"

namespace mpsim {
namespace {

namespace fs = std::filesystem;

// A control store with rows of every kind: decodes after loading Ir, conditional jumps after
// an ALU operation, plain jumps, rows that step on, anything else at random.
std::string random_store(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 5), pos(0, row_positions - 1), coin(0, 1);
  std::string text = "34\n";
  for (int row = 0; row < control_store_rows; ++row) {
    std::string bits(row_positions, '0');
    auto put = [&](int p) { bits[static_cast<std::size_t>(p)] = '1'; };
    for (int n = 0; n < 4; ++n) put(pos(rng));
    switch (kind(rng)) {
      case 0: put(2), put(coin(rng) ? 9 : 7), put(30); break;  // Ir <- bus; decode
      case 1: put(15 + coin(rng)), put(18 + coin(rng)), put(20 + kind(rng) % 4), put(29); break;
      case 2: put(27); break;
      default: break;
    }
    text += "    " + bits + "\n";
  }
  return text;
}

// explain's "then row N" or "microaddress N", the number at the end of its line.
int explained_next(const std::string& said) {
  const std::size_t at = said.find_last_of("0123456789");
  std::size_t from = at;
  while (from > 0 && std::isdigit(static_cast<unsigned char>(said[from - 1]))) --from;
  return std::stoi(said.substr(from, at - from + 1));
}

TEST(Explain, NamesTheMicroaddressThatTheNextMicrostepRunsAt) {
  const fs::path dir = fs::temp_directory_path() / ("mpsim-explain-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "in.obj") << "e 0\n";
  const instruction_set isa = *load_instruction_set("", "explain");
  std::mt19937 rng(21);
  std::uniform_int_distribution<word> any(INT32_MIN, INT32_MAX), flag(0, 1);
  int decodes = 0, conditions = 0;
  for (int store = 0; store < 60; ++store) {
    std::ofstream(dir / "mpgm.txt") << random_store(rng);
    std::string printed;
    Console out(&printed);
    Session session(dir.string(), out, isa);
    ASSERT_FALSE(session.load().error);
    Commands commands(session, out, nullptr);
    for (int row = 0; row < control_store_rows; ++row) {
      for (int state = 0; state < 4; ++state) {
        Machine& m = session.machine();
        for (word& r : m.R) r = any(rng);
        m.Ir = any(rng), m.Mdr = any(rng), m.Mar = any(rng), m.T = any(rng);
        m.p1 = any(rng), m.p2 = any(rng), m.muxi1 = any(rng), m.bus = any(rng);
        m.Z = flag(rng), m.S = flag(rng), m.rx = any(rng) & 7, m.mpc = row;
        session.changed_by_hand();
        printed.clear();
        commands.execute("explain");
        out.flush();
        const std::string said = printed;
        const Machine before = m;
        session.step(1);
        SCOPED_TRACE("row " + std::to_string(row) + ": " + said);
        EXPECT_EQ(explained_next(said), session.machine().mpc);
        decodes += said.find("decode:") != std::string::npos && IRop(before.Ir) != IRop(m.Ir);
        conditions += said.find("condition") != std::string::npos;
        session.machine() = before;
      }
    }
  }
  // Both ways that the row's own work decides: an Ir loaded and decoded in one row, and a
  // condition on the flags of the row's ALU operation.
  EXPECT_GT(decodes, 100);
  EXPECT_GT(conditions, 100);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mpsim
