// mpsim as a user runs it: stdout byte for byte, stderr and the exit status.
#include <poll.h>
#include <pty.h>

#include "end_to_end/harness.hpp"

namespace mpsim::end_to_end {
namespace {

// Each bundled example runs to its expected output.
TEST_F(EndToEnd, Examples) {
  for (const auto& entry : fs::directory_iterator(fs::path(MPSIM_SOURCE_DIR) / "examples")) {
    // A directory without expected.out is skipped. Adding that file, next to mpgm.txt and in.obj,
    // is enough to have an example tested.
    if (!fs::exists(entry.path() / "expected.out")) continue;
    SCOPED_TRACE(entry.path().string());
    for (const char* name : {"mpgm.txt", "in.obj"}) put(name, read_file(entry.path() / name));
    Result r = run();
    EXPECT_EQ(r.out, read_file(entry.path() / "expected.out"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(EndToEnd, Runs) {
  // Row 3 (op 0): R[r] <- ads, then back to row 0.
  const std::string load_immediate = "4\n" + fetch + row({12, 7, 0, 27});
  // The counts follow from the rows passed. A stop alone takes rows 0 to 2 and the trap: 1
  // instruction, 4 clocks. A print before it adds 3 clocks but no instruction, so the first case
  // has 7 / 1 = 7. Two loads of 4 clocks, a print and a stop give 8 + 3 + 4 = 15 clocks over 3
  // instructions, CPI 5. The empty store walks through 34 rows and then the trap: 35 clocks.
  const Case cases[] = {
      {"the worked example: a print trap, then the stop trap",
       "3\n" + fetch,
       "i 7 8 1 0\ni 7 8 0 0\ne\n",
       {},
       "load program, last address 2\n0\n1 instructions 7 clocks CPI = 7.000000\n",
       "",
       0},
      {"trace lines, a print trap and a dump",
       load_immediate,
       "i 0 0 5  i 7 8 1 0  i 0 7 1023  i 7 8 0 0  d 0 4  e",
       {},
       "load program, last address 4\n"
       "PC    1 IR    5 op 0 xop 0 R0 5 R1 0 R2 0 R7 0 Z 0 S 0\n"
       "5\n"
       "PC    3 IR 1fff op 0 xop 0 R0 5 R1 0 R2 0 R7 1023 Z 0 S 0\n"
       "   0    5\n   1 f040\n   2 1fff\n   3 f000\n"
       "3 instructions 15 clocks CPI = 5.000000\n",
       "",
       0},
      {"CR LF lines and a character 26 read like plain lines",
       "4\r\n" + crlf(row({6, 3})) + row({24, 26}) + row({9, 2, 30}) + row({12, 7, 0, 27}) +
           "\x1a junk",
       "i 0 1 9\r\ni 7 9 0 0\r\ne\x1a junk",
       {},
       "load program, last address 2\n"
       "PC    1 IR  409 op 0 xop 0 R0 0 R1 9 R2 0 R7 0 Z 0 S 0\n"
       "undef opcode\n"
       "2 instructions 8 clocks CPI = 4.000000\n",
       "",
       0},
      {"an empty control store steps into the stop trap",
       "0\n",
       "e",
       {},
       "load program, last address 0\n1 instructions 35 clocks CPI = 35.000000\n",
       "",
       0},
      {"no end record: a warning, and the run goes on",
       "3\n" + fetch,
       "i 7 8 0 0",
       {},
       "load program, last address 1\n1 instructions 4 clocks CPI = 4.000000\n",
       "mpsim: in.obj: warning: the file ends without an end record; loading stops there\n",
       0},
      {"a bad count line",
       "x\n",
       "e",
       {},
       "",
       "mpsim: mpgm.txt:1: the count line holds no row count\n",
       1},
      {"too many rows", "35\n", "e", {}, "", "mpsim: mpgm.txt:1: row count 35 is above 34\n", 1},
      {"the control store file's error comes first",
       "35\n",
       "w x",
       {},
       "",
       "mpsim: mpgm.txt:1: row count 35 is above 34\n",
       1},
      {"a bad operand",
       "0\n",
       "w 1\nw 2\nw x\n",
       {},
       "",
       "mpsim: in.obj:3: the word \"w\" on line 3 starts a data record; its value \"x\" on line 3 "
       "is not a number\n",
       1},
      {"a dump beyond memory",
       "0\n",
       "d 1000 25 e",
       {},
       "",
       "mpsim: in.obj:1: the word \"d\" on line 1 starts a dump record; the dump of 25 words "
       "from address 1000 leaves memory 0..1023\n",
       1},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(EndToEnd, FilesThatCannotBeRead) {
  // Neither file exists yet, and only mpgm.txt is named: it is read first, and its error ends the
  // program.
  Result r = run();
  EXPECT_EQ(r.err, "mpsim: mpgm.txt: cannot open: No such file or directory\n");
  EXPECT_EQ(r.status, 1);

  put("mpgm.txt", "0\n");
  r = run();
  EXPECT_EQ(r.err, "mpsim: in.obj: cannot open: No such file or directory\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);

  // A directory can be opened for reading on Linux and fails only at the read, so this reaches a
  // different message from the missing file above.
  fs::create_directory(dir_ / "in.obj");
  r = run();
  EXPECT_EQ(r.err, "mpsim: in.obj: cannot read: Is a directory\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(EndToEnd, AFullDiskIsAnError) {
  put("mpgm.txt", "0\n");
  put("in.obj", "e");
  // Every write to /dev/full fails with "No space left on device". The same input ends with status
  // 0 when its output can be written, so the 1 here comes from the output alone.
  Result r = run({}, MPSIM_BINARY, "/dev/full");
  EXPECT_EQ(r.err, "mpsim: cannot write standard output: No space left on device\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(EndToEnd, AnEndlessRunIntoAFullDiskEnds) {
  put("mpgm.txt", "1\n" + row({27}));  // a trace line in every microstep, for ever
  put("in.obj", "e");
  // The program has no stop to reach, so only noticing the failed write can end this run.
  Result r = run({}, MPSIM_BINARY, "/dev/full");
  EXPECT_EQ(r.err, "mpsim: cannot write standard output: No space left on device\n");
  EXPECT_EQ(r.status, 1);
}

// A reader that goes away ends an endless run quietly.
TEST_F(EndToEnd, AClosedPipeEndsQuietly) {
  put("mpgm.txt", "1\n" + row({27}));
  put("in.obj", "e");
  // Both ways a write to a broken pipe can show itself: by default the signal kills the process;
  // when it is ignored, the write fails and the program must leave by itself with status 1.
  for (bool ignore_sigpipe : {false, true}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string err_path = (root_ / "stderr").string();
    pid_t pid = fork();
    if (pid == 0) {
      // Default and ignored settings both survive execl. The default is set explicitly too, since
      // the test may have inherited an ignored SIGPIPE.
      signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0 || dup2(fds[1], 1) < 0 || dup2(err, 2) < 0 || chdir(dir_.c_str()) != 0)
        _exit(127);
      // Were this copy of the read end left open, the pipe would still have a reader after the
      // parent closes its own, and the program would block on a full pipe instead of failing.
      close(fds[0]);
      execl(MPSIM_BINARY, "mpsim", static_cast<char*>(nullptr));
      _exit(127);
    }
    // With the parent's write end closed, the read below returns 0 if the child dies early, rather
    // than waiting for ever.
    close(fds[1]);
    char first[64];
    // Waiting for the first bytes makes sure the program is already running and printing before
    // its reader goes away.
    ASSERT_GT(read(fds[0], first, sizeof first), 0);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (ignore_sigpipe) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE);
    }
    EXPECT_EQ(read_file(err_path), "");
  }
}

// On a terminal every line shows as it is printed, also when the run then goes on silently.
TEST_F(EndToEnd, ATerminalSeesEachLineAtOnce) {
  put("mpgm.txt", "4\n" + fetch + row({27, 34, 35}));  // op 0: row 3 jumps to itself for ever
  put("in.obj", "i 7 8 1 0  i 0 0 0  e");              // print R0, then never come back
  int terminal = -1;
  // The child gets the new terminal as its standard input, output and error; the parent reads what
  // is shown through `terminal`.
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(127);
    execl(MPSIM_BINARY, "mpsim", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  // The terminal turns each "\n" into "\r\n". The load line ends in "2\r\n", so this text is found
  // only once the printed 0 has arrived.
  while (seen.find("0\r\n") == std::string::npos) {
    pollfd readable{terminal, POLLIN, 0};
    // After 10 seconds without output the loop is left, not the test, so the child is still killed
    // and reaped and the comparison shows what did arrive.
    if (poll(&readable, 1, 10'000) <= 0) break;
    char chunk[256];
    ssize_t n = read(terminal, chunk, sizeof chunk);
    if (n <= 0) break;
    seen.append(chunk, static_cast<std::size_t>(n));
  }
  // The run would not end by itself. Nothing the program still held back can appear after SIGKILL,
  // so `seen` has only what was written while it ran.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(terminal);
  EXPECT_EQ(seen, "load program, last address 2\r\n0\r\n");
}

}  // namespace
}  // namespace mpsim::end_to_end
