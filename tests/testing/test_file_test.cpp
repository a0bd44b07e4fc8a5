// The test file format: what a case holds, and every message of a malformed file.
#include "testing/test_file.hpp"

#include <gtest/gtest.h>

#include "program/program_support.hpp"

namespace mpsim {
namespace {

// Parses test file text held in string literals and checks the result from both sides. One test
// feeds a well-formed case through parse_test_file and reads back the fields of the test_file. The
// other runs a table of malformed texts through the same call and compares the first line of the
// printed diagnostics. Both name their source t.t, which the expected messages carry as their
// prefix.
TEST(TestFile, ACase) {
  Source source("t.t",
                "isa \"set.mc\"\n"
                "# comment\n"
                "test \"a case\"\n"
                "  set R1 = 5, M[1023] = -1, Z = 1, mpc = 3\n"
                "  program ADD R1, R2   # the program\n"
                "  program STOP\n"
                "  run 2 instructions\n"
                "  limit 500\n"
                "  expect R1 = 0xffffffff, clocks = 4..6, instructions = 2, end = stop\n"
                "  expect output \"42\"\n"
                "  expect unchanged R3, M[7]\n"
                "end\n");
  Diagnostics d;
  test_file f = parse_test_file(source, d);
  // Stops the test here on a parse error, with the messages printed, so that the checks below
  // don't run on a half-read case.
  ASSERT_FALSE(d.has_errors()) << testing::printed(d, source);
  EXPECT_EQ(f.isa, "set.mc");
  // Must be fatal: the next line takes a reference to the first case, which an empty list would
  // not have.
  ASSERT_EQ(f.cases.size(), 1u);
  const test_case& c = f.cases[0];
  EXPECT_EQ(c.name, "a case");
  // One set line gives an entry for each comma-separated assignment, in order: R1, M[1023], Z,
  // mpc.
  EXPECT_EQ(c.set.size(), 4u);
  EXPECT_EQ(c.set[1].name.text(), "M[1023]");
  EXPECT_EQ(c.set[1].value, -1);
  // The text after the word program is kept as written, one line each: the leading blank and the
  // three blanks before the # stay, the comment goes.
  EXPECT_EQ(c.program, " ADD R1, R2   \n STOP\n");
  EXPECT_EQ(c.until, run_until::instructions);
  EXPECT_EQ(c.count, 2);
  EXPECT_EQ(c.limit, 500);
  // 0xffffffff fills all 32 bits and reads back as the signed value -1.
  EXPECT_EQ(c.expect[0].value, -1);
  // The range 4..6 is kept as its two ends, both as written.
  EXPECT_EQ(c.clocks->least, 4);
  EXPECT_EQ(c.clocks->most, 6);
  EXPECT_EQ(c.ending, run_ending::stop);
  EXPECT_EQ(c.output, std::vector<std::string>{"42"});
  EXPECT_EQ(c.unchanged.size(), 2u);
}

TEST(TestFile, Errors) {
  // Columns count from 1: in " set Z = 2" the blank is column 1 and the 2 is column 10, hence
  // t.t:2:10.
  const struct {
    const char* text;
    const char* first_line;
  } cases[] = {
      {"set R1 = 1\n", "t.t:1:1: error: \"set\" outside a test: a case begins with test \"NAME\""},
      {"test \"a\"\n", "t.t:1:1: error: the test \"a\" has no \"end\""},
      {"test \"a\"\ntest \"b\"\nend\n",
       "t.t:2:1: error: a test begins before the test \"a\" ends: \"end\" is missing"},
      {"test a\nend\n", "t.t:1:1: error: \"test\" takes the name of the case in quotes"},
      {"test \"ok\"\n points 2\n expect R1 = 1\nend\ntest \"free\"\n points 3\n run 1 "
       "instruction\nend\n",
       "t.t:5:1: error: the case \"free\" is worth points but expects nothing: give it an "
       "\"expect\" line"},
      {"test \"a\"\n set R8 = 1\nend\n",
       "t.t:2:6: error: \"R8\" is not a name to set: R0..R7, Pc, Ir, Mar, Mdr, bus, p1, p2, "
       "muxi1, T, Z, S, rx, mpc, M[ADDR]"},
      {"test \"a\"\n set Mdd = 1\nend\n",
       "t.t:2:6: error: \"Mdd\" is not a name to set: R0..R7, Pc, Ir, Mar, Mdr, bus, p1, p2, "
       "muxi1, T, Z, S, rx, mpc, M[ADDR] (did you mean \"Mdr\"?)"},
      {"test \"a\"\n expcet Z = 1\nend\n",
       "t.t:2:2: error: unknown line \"expcet\" (did you mean \"expect\"?): a case has set, "
       "program, records, run, limit, expect, skip, todo, points, hidden and end"},
      {"test \"a\"\n set Z = 2\nend\n", "t.t:2:10: error: Z is 0 or 1"},
      {"test \"a\"\n set rx = 8\nend\n", "t.t:2:11: error: rx is a register 0..7"},
      {"test \"a\"\n set M[1024] = 2\nend\n",
       "t.t:2:8: error: address 1024 is outside memory 0..1023"},
      {"test \"a\"\n set R1 = 0x100000000\nend\n", "t.t:2:11: error: the value is beyond 32 bits"},
      {"test \"a\"\n set R1 5\nend\n", "t.t:2:9: error: expected \"=\""},
      {"test \"a\"\n run 3 times\nend\n",
       "t.t:2:8: error: expected \"instructions\" or \"microsteps\""},
      {"test \"a\"\n run to row 34\nend\n", "t.t:2:13: error: a row is 0..33"},
      {"test \"a\"\n limit 0\nend\n",
       "t.t:2:2: error: \"limit\" takes a number of microsteps, at least 1"},
      {"test \"a\"\n expect end = maybe\nend\n",
       "t.t:2:15: error: the end of a run is stop, undef or done"},
      {"test \"a\"\n expect output 42\nend\n",
       "t.t:2:16: error: expected a printed line in quotes"},
      {"test \"a\"\n program STOP\n records e\nend\n",
       "t.t:3:2: error: a case has its program in mnemonics or in records, not both"},
      {"test \"a\"\n bogus\nend\n",
       "t.t:2:2: error: unknown line \"bogus\": a case has set, program, records, run, limit, "
       "expect, skip, todo, points, hidden and end"},
      {"test \"a\"\n points -1\nend\n",
       "t.t:2:2: error: \"points\" takes a number of points, 0..1000"},
      {"test \"a\"\n hidden yes\nend\n", "t.t:2:9: error: \"hidden\" stands alone"},
      {"test \"a\"\n skip\nend\n", "t.t:2:2: error: \"skip\" takes the reason in quotes"},
      {"test \"a\"\n todo \"x\"\n skip \"y\"\nend\n",
       "t.t:3:2: error: a case is skipped or to do once"},
      {"test \"a\"\nend\nisa \"x.mc\"\n", "t.t:3:1: error: \"isa\" comes before the first test"},
  };
  for (const auto& c : cases) {
    // Names the failing text in the report, as EXPECT_EQ lets the loop go on to the next case.
    SCOPED_TRACE(c.text);
    Source source("t.t", c.text);
    // Fresh for each text, so that one case's errors can't become the first line of the next.
    Diagnostics d;
    parse_test_file(source, d);
    const std::string messages = testing::printed(d, source);
    // With no newline, find gives npos and substr takes the whole string. A text that raises no
    // message yields an empty string and fails, since each expected line is non-empty. Later lines
    // are not compared.
    EXPECT_EQ(messages.substr(0, messages.find('\n')), c.first_line);
  }
}

}  // namespace
}  // namespace mpsim
