// Whatever bytes the sources hold — microcode, programs, test files, debugger commands — each
// program ends with a correct result or clear errors with their lines, within fixed memory,
// and writes no output file after an error.
#include "end_to_end/harness.hpp"

namespace mpsim::end_to_end {
namespace {

const fs::path examples = fs::path(MPSIM_SOURCE_DIR) / "examples";

// Repeats one line n times. The reserve makes room for the whole text at once: "goto fetch\n" is
// 11 bytes, so a million of them take 11 MB without regrowing.
std::string lines(const std::string& line, int n) {
  std::string s;
  s.reserve(line.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

// One source and what its program must make of it. The ending of the file name matters as well as
// the bytes: the same assembler rejects an empty e.mc and accepts an empty e.s.
struct Hostile {
  const char* what;
  // A value other than the first three runs the debugger.
  const char* program;  // "asm", "test", "check", "debug"
  std::string file;     // the name of the source
  std::string text;     // its bytes
  int status;
  // Compared as a prefix, so a long message can be given by its beginning. An empty string matches
  // any output and leaves the status and the size limits to judge the run.
  std::string err_start;  // the first bytes of stderr (or of stdout for the debugger)
};

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class HostileSources : public EndToEnd {};

TEST_F(HostileSources, EachProgramStaysClearAndBounded) {
  // Holds for each run separately, not for the whole loop, and must be set before the first one.
  time_limit(120);  // megabytes of source, under the sanitizers too
  const std::string huge_name(100000, 'x');
  const Hostile cases[] = {
      // The microcode assembler.
      {"an empty source", "asm", "e.mc", "", 1,
       "e.mc:1:1: error: the source holds no rows: there is no microprogram to assemble\n"},
      {"NUL and high bytes", "asm", "b.mc", std::string("fetch: read\0\xff\n", 14), 1,
       "b.mc:1:12: error: unexpected \"\\x00\"\n"},
      {"a line of 10 MB", "asm", "l.mc", "fetch: " + std::string(10 << 20, 'y') + "\n", 1,
       "l.mc:1:8: error: unknown action \"yyyyyyyy"},
      {"a million rows", "asm", "m.mc", lines("goto fetch\n", 1000000), 1,
       "m.mc:35:1: error: the source has 1000000 rows; the control store holds 34 (rows 0..33): "
       "this is the 35th, one too many\n"},
      {"a million errors", "asm", "x.mc", lines("bogus\n", 1000000), 1,
       "x.mc:1:1: error: unknown action"},
      {"a label repeated a million times", "asm", "r.mc",
       "x: goto x\n" + lines("x:\n", 1000000) + "read\n", 1,
       "r.mc:2:1: error: the label \"x\" is defined twice\n"},
      {"a label of 100 000 characters", "asm", "n.mc", huge_name + ": goto " + huge_name + "\n", 0,
       ""},
      {"a number beyond 64 bits", "asm", "g.mc", "goto 99999999999999999999999\n", 1,
       "g.mc:1:6: error: row 2147483647 is out of reach"},
      // The program assembler.
      {"an empty program", "asm", "e.s", "", 0, ""},
      {"NUL bytes in a program", "asm", "b.s", std::string("STOP\0\n", 6), 1,
       "b.s:1:5: error: unexpected \"\\x00\"\n"},
      {"a mnemonic of 100 000 characters", "asm", "n.s", huge_name + "\n", 1,
       "n.s:1:1: error: unknown instruction \"xxxx"},
      {"a million instructions", "asm", "m.s", lines("INC R1\n", 1000000), 1,
       "m.s:1001:1: error: more than 1000 records"},
      {"a million distinct labels", "asm", "d.s",
       [] {
         std::string s;
         for (int i = 0; i < 1000000; ++i) s += "l" + std::to_string(i) + ":\n";
         return s;
       }(),
       1, "d.s:100001:1: error: more than 100000 labels\n"},
      {"a value beyond 64 bits", "asm", "v.s", ".word 999999999999999999999999\n", 1,
       "v.s:1:7: error: the number 999999999999999999999999 is beyond 32 bits\n"},
      {"a program that names itself", "asm", "self.s", ".isa \"self.s\"\nSTOP\n", 1,
       "mpsim-asm: self.s: the program names itself as its instruction set\n"},
      // Test files.
      {"an empty test file", "test", "e.t", "", 0, ""},
      {"a line of 10 MB in a test file", "test", "l.t",
       "test \"" + std::string(10 << 20, 'n') + "\"\nend\n", 0, ""},
      {"a million cases", "test", "c.t", lines("test \"a\"\nend\n", 1000000), 2,
       "c.t:20001:1: error: more than 10000 cases in one file\n"},
      {"a number beyond 64 bits in a test", "test", "n.t",
       "test \"a\"\n set R1 = 99999999999999999999999\nend\n", 2,
       "n.t:2:11: error: expected a number, not \"99999999999999999999999\"\n"},
      {"a test file that names itself", "test", "self.t", "isa \"self.t\"\n", 2,
       "mpsim-test: self.t: the test file names itself as its instruction set\n"},
      // The checker, on a microcode source of a million lines.
      {"the checker on a million bad rows", "check", "x.mc", lines("bogus\n", 1000000), 1, ""},
      // Debugger commands: a line of 10 MB and a million lines.
      {"a command of 10 MB", "debug", "commands", std::string(10 << 20, 'z') + "\nquit\n", 0,
       "load program, last address 2\nerror: unknown command \"zzzz"},
      {"a million commands", "debug", "commands", lines("print R0\n", 1000000), 0,
       "load program, last address 2\nR0 = 0"},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.what);
    put(c.file, c.text);
    // The debugger is started without file names and loads these two from the run directory; they
    // give the "last address 2" that its cases expect.
    for (const char* file : {"mpgm.txt", "in.obj"}) put(file, read_file(examples / "first" / file));
    Result r;
    // Wrapped in std::string because == on two char pointers would compare addresses.
    if (c.program == std::string("asm")) {
      // The cases share one directory, so the output of an earlier success would otherwise look
      // like a file written after an error.
      fs::remove(dir_ / "out");
      r = run({c.file, "-o", "out"}, MPSIM_ASM_BINARY);
      // Checked both ways: a failure leaves no file, and a success must leave one, even for an
      // empty program.
      EXPECT_EQ(fs::exists(dir_ / "out"), c.status == 0) << "an output file only after success";
    } else if (c.program == std::string("test")) {
      r = run({c.file}, MPSIM_TEST_BINARY);
    } else if (c.program == std::string("check")) {
      r = run({c.file}, MPSIM_CHECK_BINARY);
      EXPECT_LT(r.out.size(), 20000u) << "a screenful, not a million lines";
    } else {
      // The debugger takes its commands from standard input, so the text goes there.
      input(c.text);
      r = run({"-i"}, MPSIM_DEBUG_BINARY);
    }
    EXPECT_EQ(r.status, c.status) << r.err.substr(0, 300);
    // The debugger reports a bad command on stdout and goes on, so its text is looked for there.
    const std::string& shown = c.program == std::string("debug") ? r.out : r.err;
    EXPECT_EQ(shown.substr(0, c.err_start.size()), c.err_start);
    // Long words must be shortened in messages too: the mnemonic of 100 000 characters alone would
    // break this limit.
    EXPECT_LT(r.err.size(), 40000u) << "one message per error, and a count of the rest";
#ifndef MPSIM_SANITIZED
    // That is 256 MB, against a largest source of about 13 MB, the million test cases.
    EXPECT_LT(r.max_rss_kb, 256 * 1024) << "kilobytes";
#endif
  }
}

// A directory where a file belongs is an error with its name, for every program.
TEST_F(HostileSources, ADirectoryInPlaceOfAFile) {
  fs::create_directory(dir_ / "d.mc");
  fs::create_directory(dir_ / "d.s");
  fs::create_directory(dir_ / "d.t");
  EXPECT_EQ(run({"d.mc"}, MPSIM_ASM_BINARY).err, "mpsim-asm: d.mc: cannot read: Is a directory\n");
  EXPECT_EQ(run({"d.s"}, MPSIM_ASM_BINARY).err, "mpsim-asm: d.s: cannot read: Is a directory\n");
  Result t = run({"d.t"}, MPSIM_TEST_BINARY);
  EXPECT_EQ(t.err, "mpsim-test: d.t: cannot read: Is a directory\n");
  EXPECT_EQ(t.status, 2);
  fs::create_directory(dir_ / "d.obj");
  // A valid control store, so that only the object file can fail.
  put("mpgm.txt", "0\n");
  Result c = run({"mpgm.txt", "d.obj"}, MPSIM_CHECK_BINARY);
  EXPECT_EQ(c.err, "mpsim-check: d.obj: cannot read: Is a directory\n");
  // Nothing is reported about the control store when the second file cannot be read.
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.status, 2);
  fs::create_directory(dir_ / "src");
  fs::create_directory(dir_ / "src" / "mpgm.txt");
  // Given a directory, the debugger looks for mpgm.txt inside it, and the message shows the joined
  // path. Its status for this is 1, where the tester and the checker end with 2.
  Result d = run({"-i", "src"}, MPSIM_DEBUG_BINARY);
  EXPECT_EQ(d.err, "mpsim-debug: src/mpgm.txt: cannot read: Is a directory\n");
  EXPECT_EQ(d.status, 1);
}

}  // namespace
}  // namespace mpsim::end_to_end
