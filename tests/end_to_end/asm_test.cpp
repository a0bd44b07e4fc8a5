// mpsim-asm as a microcode author runs it: the file it writes, its messages, its statuses.
#include <algorithm>

#include "end_to_end/harness.hpp"

namespace mpsim::end_to_end {
namespace {

const fs::path isa = fs::path(MPSIM_SOURCE_DIR) / "examples" / "isa";

const std::string faulty =
    "fetch: Mar <- Pcc\n"
    "  read; Pc <- Pc + 1\n"
    "  bus <- Pc; bus <- T; goto nowhere\n";

// The line, from 1, where `text` begins in `source`.
int line_of(const std::string& source, const std::string& text) {
  // The result is the number of newlines before the match plus 1, so a match on the first line
  // gives 1; 0, no valid line number, means not found.
  const std::size_t at = source.find(text);
  return at == std::string::npos
             ? 0
             : 1 + static_cast<int>(
                       std::count(source.begin(), source.begin() + static_cast<long>(at), '\n'));
}

// Without -o the rows go to standard output; with -o they go to the file and standard output stays
// empty. Both must equal the mpgm.txt kept beside isa.mc, so the two files there have to change
// together.
TEST_F(EndToEnd, AsmAssemblesToTheFileTheMachineReads) {
  put("isa.mc", read_file(isa / "isa.mc"));
  Result r = run({"isa.mc"}, MPSIM_ASM_BINARY);
  EXPECT_EQ(r.out, read_file(isa / "mpgm.txt"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  r = run({"isa.mc", "-o", "mpgm.txt"}, MPSIM_ASM_BINARY);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir_ / "mpgm.txt"), read_file(isa / "mpgm.txt"));
  // ... and the machine runs it.
  put("in.obj", "i 2 0 41  i 7 1 0 0  i 7 8 1 0  i 7 8 0 0  e");  // LDI R0, 41; INC R0; PRINT
  // Three instructions are counted, not four, since the stop is left out. The trace shows the
  // encoding, op from bit 13 and xop from bit 9: i 2 0 41 is 2 * 8192 + 41, 4029 in hex, and i 7 1
  // 0 0 is 7 * 8192 + 512, e200 in hex.
  EXPECT_EQ(run().out,
            "load program, last address 4\n"
            "PC    1 IR 4029 op 2 xop 0 R0 41 R1 0 R2 0 R7 0 Z 0 S 0\n"
            "PC    2 IR e200 op 7 xop 1 R0 42 R1 0 R2 0 R7 0 Z 0 S 0\n"
            "42\n"
            "3 instructions 18 clocks CPI = 6.000000\n");
}

TEST_F(EndToEnd, AsmReportsEveryErrorAndWritesNothing) {
  put("bad.mc", faulty);
  // Known text in an existing output file lets the test tell an untouched file from one emptied
  // before the errors were found.
  put("out.txt", "before\n");
  Result r = run({"bad.mc", "-o", "out.txt"}, MPSIM_ASM_BINARY);
  // One run reports all the findings, by line and column, with the caret under the column. The bus
  // warning points at the source that loses, column 3, and the unknown label later in that line is
  // still reported.
  EXPECT_EQ(
      r.err,
      "bad.mc:1:15: error: no path from \"Pcc\" to \"Mar\" in one clock (did you mean \"Pc\"?)\n"
      "fetch: Mar <- Pcc\n"
      "              ^\n"
      "bad.mc:3:3: warning: two sources of the bus: bus <- Pc (6) loses to bus <- T (10) "
      "[bus-sources]\n"
      "  bus <- Pc; bus <- T; goto nowhere\n"
      "  ^\n"
      "bad.mc:3:29: error: unknown label \"nowhere\"\n"
      "  bus <- Pc; bus <- T; goto nowhere\n"
      "                            ^\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(dir_ / "out.txt"), "before\n");  // untouched
  r = run({"bad.mc", "-o", "new.txt"}, MPSIM_ASM_BINARY);
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(dir_ / "new.txt"));
  // The two files are bad.mc and out.txt.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) files += entry.is_regular_file();
  EXPECT_EQ(files, 2) << "no temporary file is left behind";
}

TEST_F(EndToEnd, AsmWarnsAndWrites) {
  put("warn.mc", "fetch: bus <- Pc; bus <- T; goto fetch\n");
  Result r = run({"warn.mc", "-o", "mpgm.txt"}, MPSIM_ASM_BINARY);
  EXPECT_EQ(r.err,
            "warn.mc:1:8: warning: two sources of the bus: bus <- Pc (6) loses to bus <- T (10) "
            "[bus-sources]\n"
            "fetch: bus <- Pc; bus <- T; goto fetch\n"
            "       ^\n");
  EXPECT_EQ(r.status, 0);
  // The row keeps both bus sources, positions 6 and 10, beside 27 for the jump: the losing one is
  // not dropped. The source text after the 36 positions is cut short with "...".
  EXPECT_EQ(read_file(dir_ / "mpgm.txt"),
            "1   rows, assembled by mpsim-asm\n"
            " 0  000000100010000000000000000100000000  fetch: bus <- Pc; bus <- T; goto ...\n");
}

// What the checker finds without a run, the assembler says too: R[r] in a row that only
// format B reaches, and clocks declared that the rows do not take. The file is written.
TEST_F(EndToEnd, AsmWarnsWhereTheRowsNeedNoRunToBeWrong) {
  std::string source = read_file(isa / "isa.mc");
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"xop 5  clocks 5", "xop 5  clocks 6"},
        {"xop 3:  T <- R[r1] - R[r2]\n        R[r1] <- T",
         "xop 3:  T <- R[r1] - R[r2]\n        R[r] <- T"}}) {
    // If the example no longer held the text, find would return npos and replace would throw
    // out_of_range; this check names the missing text instead.
    ASSERT_NE(source.find(from), std::string::npos) << from;
    source.replace(source.find(from), from.size(), to);
  }
  put("slips.mc", source);
  Result r = run({"slips.mc", "-o", "mpgm.txt"}, MPSIM_ASM_BINARY);
  EXPECT_EQ(r.status, 0);
  // The lines are looked up in the edited source, so the example may gain or lose lines. Column 9
  // comes after eight blanks here, and after "xop 5:" and two blanks below.
  const std::string sub_line = std::to_string(line_of(source, "        R[r] <- T")) + ":9: ";
  const std::string add_line =
      std::to_string(line_of(source, "xop 5:  T <- R[r1] + R[r2]")) + ":9: ";
  // The r field is the top three of the four xop bits: xop 3 is 0011, whose top three bits are
  // 001, so R[r] is R1 whatever register the instruction names.
  EXPECT_NE(r.err.find("slips.mc:" + sub_line +
                       "warning: in xop 3 the r field holds 1 (the top bits of the xop): R[r] is "
                       "always R1 [format-field]\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("slips.mc:" + add_line +
                       "warning: xop 5 (ADD) takes 5 clocks; the source declares 6 [timing]\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "mpgm.txt"));
}

TEST_F(EndToEnd, AsmDisassemblesWhatTheMachineReads) {
  // A long line is two rows, a blank line repeats the row before: as the machine reads them.
  put("mpgm.txt", "3\n" + row({6, 3}).substr(0, 40) + std::string(39, ' ') + "    1\n\n");
  // Row 0 is 4 blanks and 36 positions, filled with 39 blanks to 79 characters. The rest of the
  // line, four blanks and a 1, is read as row 1 with position 0 set, R[rx] <- bus, and the empty
  // line gives row 2 the same.
  Result r = run({"-d", "mpgm.txt"}, MPSIM_ASM_BINARY);
  EXPECT_EQ(r.out,
            "# mpgm.txt, disassembled by mpsim-asm: 3 rows hold positions\n"
            "fetch:  @0   Mar <- Pc\n"
            "        @1   R[rx] <- bus\n"
            "        @2   R[rx] <- bus\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  put("mpgm.txt", "35\n");
  r = run({"--disassemble", "mpgm.txt", "-o", "out.mc"}, MPSIM_ASM_BINARY);
  EXPECT_EQ(r.err, "mpsim-asm: mpgm.txt:1: row count 35 is above 34\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(dir_ / "out.mc"));
}

TEST_F(EndToEnd, AsmListing) {
  put("first.mc", "fetch: Mar <- Pc\n  read; Pc <- Pc + 1\n  Ir <- Mdr; decode\n");
  Result r = run({"--listing", "first.mc"}, MPSIM_ASM_BINARY);
  // Positions are in ascending order, whatever the order in the source; rows count from 0, source
  // lines from 1.
  EXPECT_EQ(r.out,
            "row  positions                line  source\n"
            "  0  3 6                         1  fetch: Mar <- Pc\n"
            "  1  24 26                       2  read; Pc <- Pc + 1\n"
            "  2  2 9 30                      3  Ir <- Mdr; decode\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(EndToEnd, AsmCommandLine) {
  // Status 2 stands for a wrong command line or an input that cannot be read; a fault inside a
  // readable source gives 1. Some cases name files that do not exist, so their option errors must
  // come before any attempt to open them. A lone "." is refused for its extension when assembling,
  // but with -d it gets as far as the read.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err_start;
  } cases[] = {
      {{}, 2, "mpsim-asm: one input file\nTry 'mpsim-asm --help' for more information.\n"},
      {{"a.mc", "b.mc"},
       2,
       "mpsim-asm: one input file\nTry 'mpsim-asm --help' for more information.\n"},
      {{"--bogus", "a.mc"},
       2,
       "mpsim-asm: unknown option \"--bogus\"\nTry 'mpsim-asm --help' for more information.\n"},
      {{"a.mc", "-o"},
       2,
       "mpsim-asm: -o needs a value (OUT)\nTry 'mpsim-asm --help' for more information.\n"},
      {{"a.mc", "--output"},
       2,
       "mpsim-asm: --output needs a value (OUT)\nTry 'mpsim-asm --help' for more information.\n"},
      {{"-d", "-l", "a.mc"}, 2, "mpsim-asm: --listing is for assembling\n"},
      {{"missing.mc"}, 2, "mpsim-asm: missing.mc: cannot open: No such file or directory\n"},
      {{"."}, 2, "mpsim-asm: a source to assemble is a microcode source (.mc) or a program (.s)\n"},
      {{"dir.mc"}, 2, "mpsim-asm: dir.mc: cannot read: Is a directory\n"},
      {{"--isa", "x.mc", "y.mc"},
       2,
       "mpsim-asm: --isa is for programs (.s, or .obj to disassemble)\n"},
      {{"-d", "."}, 2, "mpsim-asm: .: cannot read: Is a directory\n"},
      {{"-d", "nosuch.txt"}, 2, "mpsim-asm: nosuch.txt: cannot open: No such file or directory\n"},
  };
  // Without this directory the dir.mc case would fail at opening, not at reading as it expects.
  fs::create_directory(dir_ / "dir.mc");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
    Result r = run(c.args, MPSIM_ASM_BINARY);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start);
    EXPECT_EQ(r.out, "");
  }
  Result help = run({"--help"}, MPSIM_ASM_BINARY);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.substr(0, 17), "usage: mpsim-asm ");
}

// Programs: the instruction set from --isa, from the program's .isa, or built in.
TEST_F(EndToEnd, AsmAssemblesPrograms) {
  put("p.s", "loop: INC R1\n  BR al, loop\n");
  Result r = run({"p.s"}, MPSIM_ASM_BINARY);
  // loop is address 0, hence i 3 0 0. Blanks in the comments become underscores, because a loose
  // word such as "al" would be read as the start of an address record.
  EXPECT_EQ(r.out, "i 7 1 1 0     #loop:_INC_R1\ni 3 0 0       #BR_al,loop\ne\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  put("set.mc", ".instruction BUMP r1 xop 1\nfetch: decode\nxop 1: goto fetch\n");
  put("q.s", "BUMP R2\n");
  r = run({"--isa", "set.mc", "q.s", "-o", "in.obj"}, MPSIM_ASM_BINARY);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir_ / "in.obj"), "i 7 1 2 0     #BUMP_R2\ne\n");
  fs::create_directory(dir_ / "sub");
  put("sub/set.mc", read_file(dir_ / "set.mc"));
  put("sub/q.s", ".isa \"set.mc\"\nBUMP R3\n");  // beside the program, wherever it is run
  r = run({"sub/q.s"}, MPSIM_ASM_BINARY);
  EXPECT_EQ(r.out, "i 7 1 3 0     #BUMP_R3\ne\n");

  // The instruction set's own errors, in its name; a program that names itself.
  put("bad.mc", ".instruction X q op 0\n");
  r = run({"--isa", "bad.mc", "q.s"}, MPSIM_ASM_BINARY);
  // The message must name bad.mc, not q.s, and column 16, where the operand q stands.
  EXPECT_EQ(r.err.substr(0, 33), "bad.mc:1:16: error: \"q\" is not an");
  EXPECT_EQ(r.status, 1);
  put("self.s", ".isa \"self.s\"\nSTOP\n");
  r = run({"self.s"}, MPSIM_ASM_BINARY);
  EXPECT_EQ(r.err, "mpsim-asm: self.s: the program names itself as its instruction set\n");
  EXPECT_EQ(r.status, 1);

  put("e.s", "LDI R0, 5000\nBR maybe, 1\n");
  r = run({"e.s", "-o", "out.obj"}, MPSIM_ASM_BINARY);
  EXPECT_EQ(r.status, 1);
  // Each finding prints one caret and the source has none, so two carets mean that both lines were
  // reported: 5000 does not fit in ten bits, and maybe is no condition.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '^'), 2);
  EXPECT_FALSE(fs::exists(dir_ / "out.obj"));
}

TEST_F(EndToEnd, AsmDisassemblesPrograms) {
  put("in.obj", "i 2 0 5 i 7 8 1 0\ni 3 0 1  w -7\nd 3 1 e");
  Result r = run({"-d", "in.obj"}, MPSIM_ASM_BINARY);
  // Address 1 gets a label because i 3 0 1 branches there; the other addresses get none.
  EXPECT_EQ(r.out,
            "# in.obj, disassembled by mpsim-asm with the instructions of the bundled instruction "
            "set\n"
            "        LDI R0, 5\n"
            "L1:     PRINT\n"
            "        BR al, L1\n"
            "        .word -7\n"
            "        .dump 3, 1\n");
  EXPECT_EQ(r.status, 0);
  put("bad.obj", "w x");
  r = run({"-d", "bad.obj"}, MPSIM_ASM_BINARY);
  EXPECT_EQ(
      r.err,
      "mpsim-asm: bad.obj:1: the word \"w\" on line 1 starts a data record; its value \"x\" on "
      "line 1 is not a number\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(EndToEnd, AsmProgramListing) {
  put("p.s", "start: LDI R0, 5\n  STOP\n");
  Result r = run({"--listing", "p.s"}, MPSIM_ASM_BINARY);
  // The words are in hex: op 2 is 4000, plus 5; STOP is op 7 with xop 8, e000 + 1000.
  EXPECT_EQ(r.out, "addr  word  source\n   0  4005  start: LDI R0, 5\n   1  f000    STOP\n");
}

}  // namespace
}  // namespace mpsim::end_to_end
