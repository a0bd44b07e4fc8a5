// mpsim-debug as a microcode author runs it: each option on fixture files, byte for byte.
#include "end_to_end/harness.hpp"

namespace mpsim::end_to_end {
namespace {

// Three rows are enough for this program, as its print and its stop both end in a trap state and
// not in a row of their own. Their words, f040 and f000 in hex, appear in the microstep lines as
// 61504 and 61440.
const std::string worked_mpgm = "3\n" + fetch;
const std::string worked_obj = "i 7 8 1 0\ni 7 8 0 0\ne\n";

// The control store listing: the given rows, then rows of zero bytes, in their eight groups.
std::string listing(const std::vector<std::string>& rows) {
  std::string s;
  // All 34 rows are listed, however few are given; a missing one is 36 dots. A given row must have
  // 36 characters too, the sum of the group lengths 5 + 6 + 4 + 4 + 2 + 1 + 4 + 10.
  for (int i = 0; i < 34; ++i) {
    std::string row = i < static_cast<int>(rows.size()) ? rows[i] : std::string(36, '.');
    if (i < 10) s += ' ';
    s += std::to_string(i);
    s += ' ';
    const int groups[8][2] = {{0, 5},  {5, 6},  {11, 4}, {15, 4},
                              {19, 2}, {21, 1}, {22, 4}, {26, 10}};
    for (const auto& group : groups) s.append(" ").append(row, group[0], group[1]);
    s += '\n';
  }
  return s;
}

TEST_F(EndToEnd, DebugOptions) {
  // Row 3 (op 0): R[r] <- ads, then back to row 0.
  const std::string load_immediate = "4\n" + fetch + row({12, 7, 0, 27});
  const std::string forever = "1\n" + row({6, 26, 1, 27});  // Pc + 1, an instruction a clock
  // This part is the same for each instruction of forever, whose row changes neither Ir nor a
  // register.
  const std::string trace_line = " IR    0 op 0 xop 0 R0 0 R1 0 R2 0 R7 0 Z 0 S 0\n";
  // The --microsteps case has 7 lines for 7 clocks: rows 0, 1, 2, the trap, rows 1, 2, the trap.
  // No line for mpc 0 follows the print, since the trap runs row 0 in its own clock. A limit that
  // stops the run still prints the dump and the statistics, but a limit of 0 has no statistics
  // line, as no instruction ended. A limit of 7, just the length of the run, adds no "stopped
  // after" line.
  const Case cases[] = {
      {"--listing prints only the listing",
       worked_mpgm,
       "not read",
       {"--listing"},
       listing({"000100100000000000000000000000000000", "000000000000000000000000101000000000",
                "001000000100000000000000000000100000"}),
       "",
       0},
      {"--listing shows a short row as stored",
       "1\n    1101\n",
       "",
       {"--listing"},
       listing({"1101." + std::string(31, '.')}),
       "",
       0},
      {"--microsteps: a line before every microstep, trap states too",
       worked_mpgm,
       worked_obj,
       {"--microsteps"},
       "load program, last address 2\n"
       "mpc 0 ir 0:0:0 pc 0 mar 0 mdr 0\n"
       "mpc 1 ir 0:0:0 pc 0 mar 0 mdr 0\n"
       "mpc 2 ir 0:0:0 pc 1 mar 0 mdr 61504\n"
       "mpc 34 ir x:8:1:0 pc 1 mar 0 mdr 61504\n"
       "0\n"
       "mpc 1 ir x:8:1:0 pc 1 mar 1 mdr 61504\n"
       "mpc 2 ir x:8:1:0 pc 2 mar 1 mdr 61440\n"
       "mpc 34 ir x:8:0:0 pc 2 mar 1 mdr 61440\n"
       "1 instructions 7 clocks CPI = 7.000000\n",
       "",
       0},
      {"--limit ends an endless run with its closing lines",
       forever,
       "w 7 d 0 2 e",
       {"--limit", "3"},
       "load program, last address 1\n"
       "PC    1" +
           trace_line + "PC    2" + trace_line + "PC    3" + trace_line +
           "stopped after 3 microsteps\n"
           "   0    7\n   1    0\n"
           "3 instructions 3 clocks CPI = 1.000000\n",
       "",
       0},
      {"--limit=0 runs nothing",
       forever,
       "e",
       {"--limit=0"},
       "load program, last address 0\nstopped after 0 microsteps\n",
       "",
       0},
      {"--limit past the end of the run changes nothing",
       worked_mpgm,
       worked_obj,
       {"--limit", "7"},
       "load program, last address 2\n0\n1 instructions 7 clocks CPI = 7.000000\n",
       "",
       0},
      {"--timing charges each instruction by the table",
       load_immediate,
       "i 0 0 5  i 7 8 1 0  i 0 7 1023  i 7 8 0 0  e",
       {"--timing"},
       "load program, last address 4\n"
       "PC    1 IR    5 op 0 xop 0 R0 5 R1 0 R2 0 R7 0 Z 0 S 0\n"
       "5\n"
       "PC    3 IR 1fff op 0 xop 0 R0 5 R1 0 R2 0 R7 1023 Z 0 S 0\n"
       "3 instructions 15 clocks CPI = 5.000000\n"
       "timing table: 4 instructions 12 clocks CPI = 3.000000\n",
       "",
       0},
      {"--timing with --limit charges only the instructions that ended",
       forever,
       "e",
       {"--timing", "--limit", "2"},
       "load program, last address 0\n"
       "PC    1" +
           trace_line + "PC    2" + trace_line +
           "stopped after 2 microsteps\n"
           "2 instructions 2 clocks CPI = 1.000000\n"
           "timing table: 2 instructions 12 clocks CPI = 6.000000\n",
       "",
       0},
      {"options combine",
       forever,
       "e",
       {"--timing", "--microsteps", "--limit", "2"},
       "load program, last address 0\n"
       "mpc 0 ir 0:0:0 pc 0 mar 0 mdr 0\n"
       "PC    1" +
           trace_line +
           "mpc 0 ir 0:0:0 pc 1 mar 0 mdr 0\n"
           "PC    2" +
           trace_line +
           "stopped after 2 microsteps\n"
           "2 instructions 2 clocks CPI = 1.000000\n"
           "timing table: 2 instructions 12 clocks CPI = 6.000000\n",
       "",
       0},
      {"the errors of mpsim, under its own name",
       "35\n",
       "e",
       {},
       "",
       "mpsim-debug: mpgm.txt:1: row count 35 is above 34\n",
       1},
      {"--listing reads only the control store file",
       "35\n",
       "e",
       {"--listing"},
       "",
       "mpsim-debug: mpgm.txt:1: row count 35 is above 34\n",
       1},
      {"a directory that is not there",
       "0\n",
       "e",
       {"nowhere"},
       "",
       "mpsim-debug: nowhere/mpgm.txt: cannot open: No such file or directory\n",
       1},
  };
  for (const Case& c : cases) check(c, MPSIM_DEBUG_BINARY);
}

TEST_F(EndToEnd, DebugReadsTheDirectoryGiven) {
  // The files are put in lab, so the run depends on the directory argument, and an option may
  // follow it.
  fs::create_directory(dir_ / "lab");
  write_file(dir_ / "lab" / "mpgm.txt", worked_mpgm);
  write_file(dir_ / "lab" / "in.obj", worked_obj);
  Result r = run({"lab", "--limit", "100"}, MPSIM_DEBUG_BINARY);
  EXPECT_EQ(r.out, "load program, last address 2\n0\n1 instructions 7 clocks CPI = 7.000000\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(EndToEnd, DebugCommandLine) {
  put("mpgm.txt", worked_mpgm);
  put("in.obj", worked_obj);
  Result help = run({"--help"}, MPSIM_DEBUG_BINARY);
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(help.out.rfind(
                "usage: mpsim-debug [--listing] [--microsteps] [--limit N] [--timing] [DIR]\n", 0),
            0u);
  EXPECT_EQ(help.err, "");
  // These must end with status 2 and print no run, although the directory holds valid files. The
  // limits are missing, negative, partly numeric, empty or too large for 64 bits; --listing takes
  // no value, and only one directory may be given.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--bogus"},
                                             {"-x"},
                                             {"--limit"},
                                             {"--limit", "-1"},
                                             {"--limit", "12x"},
                                             {"--limit", ""},
                                             {"--limit", "99999999999999999999"},
                                             {"a", "b"},
                                             {"--listing=yes"}}) {
    Result r = run(args, MPSIM_DEBUG_BINARY);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("\nTry 'mpsim-debug --help' for more information.\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("usage:"), std::string::npos);  // one line, not the whole help
  }
}

// mpsim --limit N is mpsim-debug --limit N, byte for byte; any other command line leaves the
// plain run as it is.
TEST_F(EndToEnd, MpsimTakesALimitAsMpsimDebugDoes) {
  for (const char* file : {"mpgm.txt", "in.obj"}) {
    put(file, read_file(fs::path(MPSIM_SOURCE_DIR) / "examples" / "sum" / file));
  }
  // The two programs are compared with each other, so no expected text is kept here, and both must
  // agree on a limit of 0 as on a large one.
  for (const char* n : {"0", "1", "20", "174", "175", "100000"}) {
    SCOPED_TRACE(n);
    Result plain = run({"--limit", n}, MPSIM_BINARY);
    Result debug = run({"--limit", n}, MPSIM_DEBUG_BINARY);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.status, debug.status);
    EXPECT_EQ(plain.out, debug.out);
  }
  // --limit with exactly one argument after it is taken as a limit, so a bad number is an error.
  // The forms further down miss the value or have a word too many, and run as if no argument were
  // given.
  Result bad = run({"--limit", "ten"}, MPSIM_BINARY);
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err.substr(0, bad.err.find('\n')),
            "mpsim: --limit takes a number of microsteps, not \"ten\"");
  const std::string plain = run({}, MPSIM_BINARY).out;
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"foo"}, {"--limit"}, {"--help", "x"}, {"--limit", "3", "x"}}) {
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(run(args, MPSIM_BINARY).out, plain);
  }
}

}  // namespace
}  // namespace mpsim::end_to_end
