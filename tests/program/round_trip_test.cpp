// The program disassembler is the assembler's inverse: any object program that loads, written
// as source and assembled again, loads the same memory, dump request, trace flag and last
// address; with the bundled instruction set and with one that names no instruction.
#include <gtest/gtest.h>

#include "program/program_printer.hpp"
#include "program/program_support.hpp"
#include "test_support.hpp"

namespace mpsim::testing {
namespace {

struct Loaded {
  Machine m{};
  object_program_trace trace;
  LoadResult result;
};

void load(const std::string& text, Loaded& l) {
  TextOf file(text, "in.obj");
  l.result = fill_memory(l.m, file.file(), &l.trace);
}

// A random object program: records with operands in and out of their fields, data, moves of
// the load address, dump and trace requests and comment words.
std::string random_program(Random& rnd) {
  std::string s;
  for (int i = 0, n = rnd.below(40); i < n; ++i) {
    switch (rnd.below(10)) {
      case 0:
        s += "a " + std::to_string(rnd.below(3) ? rnd.below(1000) : rnd.any_word()) + "\n";
        break;
      case 1:
      case 2: s += "w " + std::to_string(rnd.any_word()) + "\n"; break;
      case 3:
        s += "d " + std::to_string(rnd.below(900)) + " " + std::to_string(rnd.below(20) - 5) + "\n";
        break;
      case 4: s += rnd.below(2) ? "t\n" : "#comment\n"; break;
      default: {
        const int op = rnd.below(3) ? 7 : rnd.below(8);
        const int xop = rnd.below(3) ? rnd.below(16) : 7;
        auto field = [&](int limit) {
          return std::to_string(rnd.below(6) ? rnd.below(limit + 1) : rnd.any_word());
        };
        if (op != 7) {
          s += "i " + std::to_string(op) + " " + field(7) + " " + field(1023) + "\n";
        } else {
          s += "i 7 " + std::to_string(xop) + " " + field(7) + " " + field(7) +
               (xop == 7 ? " " + field(7) : "") + "\n";
        }
      }
    }
  }
  return s + "e\n";
}

TEST(ProgramRoundTrip, RandomProgramsLoadTheSame) {
  Source empty_source("none.mc", "");
  Diagnostics none;
  const instruction_set no_instructions = *instruction_set_of(empty_source, none);
  Random rnd(2026);
  int checked = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    const std::string text = random_program(rnd);
    static Loaded original;
    original = Loaded{};
    load(text, original);
    if (original.result.error) continue;
    const instruction_set& isa = trial % 3 == 0 ? no_instructions : bundled_isa();
    const std::string source =
        disassemble_object_program(original.m, original.trace, original.result, isa, "in.obj");
    AssembledProgram again = assemble_s(source, isa);
    ASSERT_TRUE(again.ok) << text << source << again.messages;
    static Loaded back;
    back = Loaded{};
    load(again.file, back);
    ASSERT_FALSE(back.result.error);
    for (int a = 0; a < memory_words; ++a)
      ASSERT_EQ(back.m.M[a], original.m.M[a]) << a << "\n" << text << source;
    EXPECT_EQ(back.m.core, original.m.core);
    EXPECT_EQ(back.m.start, original.m.start);
    EXPECT_EQ(back.m.nbyte, original.m.nbyte);
    EXPECT_EQ(back.m.trace, original.m.trace);
    EXPECT_EQ(back.result.ip, original.result.ip) << text << source;
    if (::testing::Test::HasFailure()) return;
    ++checked;
  }
  EXPECT_GT(checked, 1500);
}

}  // namespace
}  // namespace mpsim::testing
