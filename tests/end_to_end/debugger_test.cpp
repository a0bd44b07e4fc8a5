// The interactive debugger, scripted on standard input as a user would type it: each family
// of commands with its exact output, checked against what --microsteps and plain runs show.
#include <poll.h>
#include <pty.h>

#include <regex>
#include <sstream>

#include "end_to_end/harness.hpp"

namespace mpsim::end_to_end {
namespace {

const fs::path examples = fs::path(MPSIM_SOURCE_DIR) / "examples";

class Debugger : public EndToEnd {
 public:
  void example(const char* name) {
    for (const char* file : {"mpgm.txt", "in.obj"}) put(file, read_file(examples / name / file));
  }
  Result session(const std::string& commands, std::vector<std::string> args = {"-i"}) {
    input(commands);
    return run(std::move(args), MPSIM_DEBUG_BINARY);
  }
};

TEST_F(Debugger, StepsAgreeWithMicrostepLines) {
  example("sum");
  // Line k + 1 of --microsteps is the state before microstep k + 1, after k steps.
  const std::string lines = run({"--microsteps"}, MPSIM_DEBUG_BINARY).out;
  const std::regex line("mpc (\\d+) ir \\S+ pc (-?\\d+) mar (-?\\d+) mdr (-?\\d+)");
  std::vector<std::smatch> states;
  for (std::sregex_iterator it(lines.begin(), lines.end(), line), end; it != end; ++it)
    states.push_back(*it);
  for (int k : {0, 1, 2, 3, 17, 40, 120}) {
    SCOPED_TRACE(k);
    Result r = session("step " + std::to_string(k) + "\np mpc\np Pc\np Mar\np Mdr\n");
    const std::smatch& s = states[static_cast<std::size_t>(k)];
    for (const auto& [name, group] :
         std::vector<std::pair<std::string, int>>{{"mpc", 1}, {"Pc", 2}, {"Mar", 3}, {"Mdr", 4}}) {
      EXPECT_NE(r.out.find("\n" + name + " = " + s[group].str() + (name == "mpc" ? "\n" : " (")),
                std::string::npos)
          << name << "\n"
          << r.out;
    }
  }
}

TEST_F(Debugger, Stepping) {
  example("first");
  Result r = session("step\nstep 2\nnext\ncontinue\nstep\nrun\nuntil 2\nquit\n");
  EXPECT_EQ(
      r.out,
      "load program, last address 2\n"
      "stopped at microaddress 1, Ir    0 (LOAD R0, 0), Pc 0, microstep 1\n"
      "stopped at microaddress 34, Ir f040 (PRINT), Pc 1, microstep 3\n"
      "0\n"
      "1 instructions 7 clocks CPI = 7.000000\n"
      "the run ended at the stop trap: microaddress 34, Ir f000 (STOP), Pc 2, microstep 7\n"
      "the run has ended; \"run\" starts it again\n"
      "the run has ended; \"run\" starts it again\n"
      "load program, last address 2\n"
      "started again at microaddress 0, Ir    0 (LOAD R0, 0), Pc 0, microstep 0; next: PRINT at "
      "0\n"
      "stopped at microaddress 2, Ir    0 (LOAD R0, 0), Pc 1, microstep 2\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Debugger, BreakpointsAndWatches) {
  example("multiply");
  Result r = session(
      "break pc 4\nbreak op SUB\nbreak row 26\ninfo breakpoints\nc\nc\nc\ndelete 2\ndelete 3\n"
      "watch M[50]\ndelete 1\nc\ninfo breakpoints\ndelete 9\nbreak row 40\nbreak op STOP\n"
      "break op 5\nbreak op x12\n");
  const std::string out = r.out;
  auto has = [&](const std::string& text) {
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
  };
  has("breakpoint 1: at the instruction at 4\nbreakpoint 2: when SUB begins its own rows\n"
      "breakpoint 3: before row 26\n1  breakpoint  pc 4\n2  breakpoint  op SUB\n3  breakpoint  row "
      "26\n");
  has("PC    4 IR 5001 op 2 xop 0 R0 0 R1 6 R2 7 R7 0 Z 0 S 0\n"
      "breakpoint 1 (pc 4) at microaddress 0, Ir 5001 (LDI R4, 1), Pc 4, microstep 20; next: ADD "
      "R0, R1 at 4\n");
  has("breakpoint 2 (op SUB) at microaddress 19, Ir e6a0 (SUB R2, R4), Pc 6, microstep 28\n");
  has("breakpoint 3 (row 26) at microaddress 26, Ir 6804 (BR ne, 4), Pc 7, microstep 33\n");
  has("watch 4: M[50] = 0 (0x0)\n");
  has("42\nPC    9 IR 2032 op 1 xop 0 R0 42 R1 6 R2 0 R7 0 Z 1 S 0\n"
      "watch 4 M[50]: 0 -> 42 at microaddress 0, Ir 2032 (STORE R0, 50), Pc 9, microstep 134; "
      "next: STOP at 9\n"
      "4  watch       M[50]\n"
      "error: no breakpoint or watch 9\n"
      "error: \"break\" takes row N (0..33), pc N (0..1023) or op NAME|N\n"
      "error: STOP: xop 8 has no row: decode sends it to the trap state 34\n"
      "error: op 5 has no row: decode sends ops 4..6 to \"undef opcode\"\n"
      "error: xop 12 has no row: decode sends xop 9..15 to \"undef opcode\"\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Debugger, LookingAndChanging) {
  example("multiply");
  Result r = session(
      "until 24\nexplain\nlist\nprint R1\np Z\nprint clock\nset R1 = -1\np R1\nset Z = 5\ndisplay "
      "R2\n"
      "x 49 2\nstep\nprint nothing\nfrob\nstep x\nhelp\nstpe\nprint Pcc\nset R9 = 1\nset R1 = x\n",
      {"-i", "--source", (examples / "isa" / "isa.mc").string()});
  const std::string out = r.out;
  auto has = [&](const std::string& text) {
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
  };
  has("stopped at microaddress 24, Ir 4406 (LDI R1, 6), Pc 1, microstep 3\n");
  has("row 24: bus <- ads (6); rx <- r; then row 25\n");
  has("   21  xop 4: T <- R[r1] - R[r2]; goto fetch\n   22  xop 5: T <- R[r1] + R[r2]\n"
      "   23  R[r1] <- T; goto fetch\n=> 24  op 2: rx <- r; bus <- ads\n   25  R[rx] <- bus; goto "
      "fetch\n");
  has("R1 = 0 (0x0)\nZ = 0\nclock = 3\nR1 = -1 (0xffffffff)\nerror: Z is 0 or 1\nR2 = 0 (0x0)\n"
      "M[49] = 0 (0x0)\nM[50] = 0 (0x0)\n");
  has("stopped at microaddress 25, Ir 4406 (LDI R1, 6), Pc 1, microstep 4\nR2 = 0 (0x0)\n");
  has("error: \"print\" takes a name");
  has("error: unknown command \"frob\"; \"help\" lists them\nerror: \"step\" takes a count, not "
      "\"x\"\n");
  has("step [N], s");
  // A slip of the hand in a command or a name: the word meant.
  has("error: unknown command \"stpe\" (did you mean \"step\"?); \"help\" lists them\n");
  has("clock ninst (did you mean \"Pc\"?)\n");
  // What is wrong with a set: the name, with the names there are, or the value.
  has("error: \"set\": there is no R9; it sets one of R0..R7 Pc Ir Mar Mdr bus p1 p2 muxi1 T Z S "
      "rx mpc M[ADDR]\n");
  has("error: \"set R1\" takes a 32-bit value, not \"x\"\n");
  EXPECT_EQ(r.status, 0);
}

// The debugger's words for what a student types and for where a row goes: the command or
// mnemonic meant, names and mnemonics in any case, explain of any row with the values it
// reads, a fall into another instruction's entry, and a source that is not the loaded store.
TEST_F(Debugger, SaysWhatWasMeantAndWhatARowReadsAndWhereItFalls) {
  example("multiply");
  // SUB's second row without its goto: it falls into CMP's entry, row 21.
  std::string store = read_file(examples / "isa" / "mpgm.txt");
  const std::string sub = "20  100000000010010000000000000100000000";
  ASSERT_NE(store.find(sub), std::string::npos);
  store.replace(store.find(sub), sub.size(), "20  100000000010010000000000000000000000");
  put("mpgm.txt", store);
  Result r = session(
      "brake row 20\nbreak op sub\nbreak op SUBB\nc\nexplain\nexplain 20\nexplain 22\n"
      "explain 36\nexplain x\nwatch m[50]\n",
      {"-i", "--source", (examples / "isa" / "isa.mc").string()});
  const std::string out = r.out;
  auto has = [&](const std::string& text) {
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
  };
  has("error: unknown command \"brake\" (did you mean \"break\"?); \"help\" lists them\n"
      "breakpoint 1: when sub begins its own rows\n"
      "error: \"break op\" takes a mnemonic, an op 0..3 or an xop x0..x7 that has a row (did you "
      "mean \"SUB\"?)\n");
  has("breakpoint 1 (op sub) at microaddress 19, Ir e6a0 (SUB R2, R4), Pc 6, microstep 28\n"
      "row 19: T <- R[r1] (R2 = 7) - R[r2] (R4 = 1); then row 20\n"
      "row 20: R[r1] (R2) <- T (6); then the entry of CMP (xop 4): row 21\n"
      "row 22: T <- R[r1] (R2 = 7) + R[r2] (R4 = 1); then row 23\n");
  has("error: \"explain\" takes a row 0..33, or 34 and 35, the trap states (the current row "
      "without one)\nerror: \"explain\" takes a row 0..33, or 34 and 35, the trap states (the "
      "current row without one)\nwatch 2: M[50] = 0 (0x0)\n");
  EXPECT_EQ(r.err,
            "mpsim-debug: warning: " + (examples / "isa" / "isa.mc").string() +
                " does not assemble to the control store in mpgm.txt: rows 20 differ; list shows "
                "the source's rows, the run and explain follow mpgm.txt\n");
  EXPECT_EQ(r.status, 0);
}

// Where a value came from, through the history: SUB R2, R4 of the multiply example counts R2
// down from 7 (R4 = 1). Each step names the row and clock that set the value: R2 by row 20
// from the bus, the bus driven by T, T by row 19's ALU from p1 and p2, p1 from R2 in the same
// row, R2 by the SUB before; memory that no row wrote came with the program.
TEST_F(Debugger, WhyWalksAValueBackThroughTheRowsThatSetIt) {
  example("multiply");
  Result r = session(
      "break op SUB\nc\nc\nstep 2\nwhy R2 7\nwhy Mdr\nwhy R2\nwhy R2 0\ndelete\nwatch M[50]\nc\n"
      "why M[50] 3\n");
  const std::string out = r.out;
  auto has = [&](const std::string& text) {
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
  };
  const std::string story =
      "R2 = 5: written at clock 45 by row 20 (R[rx] <- bus, rx = 2 from r1); the bus carried T "
      "(5); T = 5: set at clock 44 by row 19 as p1 - p2 = 6 - 1; p1 = 6: p1 <- R[r1] (R2 = 6) "
      "at clock 44 by row 19";
  has(story +
      "; R2 = 6: written at clock 30 by row 20 (R[rx] <- bus, rx = 2 from r1); the bus "
      "carried T (6); T = 6: set at clock 29 by row 19 as p1 - p2 = 7 - 1; ...\n");
  has("Mdr = 59040: read at clock 42 by row 1 from M[5] (Mdr <- M[Mar]); M[5] = 59040: no row "
      "set it: the program's load or a set gave it\n");
  has(story + "; ...\n");  // four steps unless told
  has("error: \"why\" takes a name and a number of steps");
  // STORE R0, 50: the word from Mdr, Mdr from the bus, which row 8 does not drive.
  has("M[50] = 42: written at clock 134 by row 9 (M[Mar] <- Mdr); Mdr = 42: written at clock "
      "133 by row 8 (Mdr <- bus); row 8 drives no bus: it carried what clock 132 left (42); "
      "...\n");
  EXPECT_EQ(r.status, 0);
}

// Going back one microstep over a long run that writes memory gives the state of the same run
// stopped one microstep earlier; and the listing without a source is in the language too.
// The help is the list of commands: each command it names is answered (not "unknown
// command"), its short form does what the long one does, and the manual page names it.
TEST_F(Debugger, TheHelpNamesEveryCommandAndEachIsAnswered) {
  example("sum");
  const std::string help = session("help\n").out;
  const std::string manual = read_file(fs::path(MPSIM_SOURCE_DIR) / "man" / "mpsim-debug.1");
  std::istringstream lines(help.substr(help.find('\n') + 1));  // after the load line
  int commands = 0;
  for (std::string line; std::getline(lines, line) && line.rfind("NAME:", 0) != 0;) {
    SCOPED_TRACE(line);
    const std::string name = line.substr(0, line.find_first_of(" ,"));
    EXPECT_EQ(session(name + "\n").out.find("unknown command"), std::string::npos);
    std::string escaped = std::regex_replace(name, std::regex("-"), "\\-");
    EXPECT_NE(manual.find(escaped), std::string::npos) << "the manual page lacks " << name;
    // "step [N], s": the short form after the comma, with the same answer.
    const std::size_t comma = line.find(", ");
    if (comma != std::string::npos && comma < line.find("  ")) {
      const std::string alias = line.substr(comma + 2, line.find(' ', comma + 2) - comma - 2);
      EXPECT_EQ(session(alias + "\n").out, session(name + "\n").out) << alias;
    }
    ++commands;
  }
  EXPECT_GE(commands, 19) << help;
}

// At row 0 the instruction about to begin is the word at M[Pc], not Ir: a stop there names
// it, also when reverse-next comes back from inside it.
TEST_F(Debugger, AtRow0TheNextInstructionIsShown) {
  example("sum");
  Result r = session("next 2\nstep 2\nreverse-next\n");
  EXPECT_NE(r.out.find("stopped at microaddress 0, Ir 4805 (LDI R2, 5), Pc 2, microstep 10; "
                       "next: LDI R0, 0 at 2\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("stopped at microaddress 2, Ir 4805 (LDI R2, 5), Pc 3, microstep 12\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("back at microaddress 0, Ir 4805 (LDI R2, 5), Pc 2, microstep 10; next: "
                       "LDI R0, 0 at 2\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Debugger, BackIsTheRunStoppedEarlier) {
  put("mpgm.txt", read_file(examples / "isa" / "mpgm.txt"));
  put("in.obj", "i 7 1 1 0  i 1 1 100  i 3 0 0  e");  // INC R1; STORE R1, 100; BR al, 0
  const std::string look = "info registers\nx 100\n";
  Result back =
      session("step 300001\nback 1\n" + look + "back 2000\n" + look + "reverse-next\n" + look);
  Result one = session("step 300000\n" + look);
  Result earlier = session("step 298000\n" + look);
  auto after = [](const std::string& out, std::size_t from) {
    const std::size_t start = out.find('\n', out.find(" microstep ", from)) + 1;
    return out.substr(start, out.find('\n', out.find("M[100]", start)) + 1 - start);
  };
  const std::size_t first = back.out.find("back at");
  EXPECT_EQ(after(back.out, first), after(one.out, 0));
  EXPECT_EQ(after(back.out, back.out.find("back at", first + 1)), after(earlier.out, 0));
  EXPECT_NE(back.out.find("back at microaddress 0, Ir "), std::string::npos)
      << back.out.substr(0, 4000);
  Result far = session("step 10\nback 11\n");
  EXPECT_NE(far.out.find("error: the history reaches back 10 microsteps, to microstep 0\n"),
            std::string::npos);
  // At microstep 0 there is nothing to go back over, which is no error.
  Result start = session("back\n");
  EXPECT_NE(start.out.find("\nat the start: there is no microstep to go back over\n"),
            std::string::npos)
      << start.out;
}

TEST_F(Debugger, ThePromptAndLineEditingOnATerminal) {
  example("first");
  int terminal = -1;
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(127);
    execl(MPSIM_DEBUG_BINARY, "mpsim-debug", "-i", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  auto read_until = [&](const std::string& text) {
    while (seen.find(text) == std::string::npos) {
      pollfd readable{terminal, POLLIN, 0};
      if (poll(&readable, 1, 5000) <= 0) return false;
      char chunk[512];
      ssize_t n = read(terminal, chunk, sizeof chunk);
      if (n <= 0) return false;
      seen.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  };
  EXPECT_TRUE(read_until("(mpsim) "));
  ASSERT_EQ(write(terminal, "print Pc\r", 9), 9);
  EXPECT_TRUE(read_until("Pc = 0 (0x0)"));
#ifdef MPSIM_HAVE_LIBEDIT
  // The history: the arrow up brings the last line back.
  seen.clear();
  ASSERT_EQ(write(terminal, "step\r", 5), 5);
  EXPECT_TRUE(read_until("microstep 1"));
  ASSERT_EQ(write(terminal, "\x1b[A\r", 4), 4);
  EXPECT_TRUE(read_until("microstep 2")) << seen;
#endif
  ASSERT_EQ(write(terminal, "quit\r", 5), 5);
  int status = 0;
  waitpid(pid, &status, 0);
  close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace mpsim::end_to_end
