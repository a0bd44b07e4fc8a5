// Whatever bytes the two files hold, mpsim ends with a correct run or one clear error line,
// within fixed memory; and standard output gets every byte once.
#include <fcntl.h>
#include <gtest/gtest-spi.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "end_to_end/harness.hpp"

namespace mpsim::end_to_end {
namespace {

// The count line says 3 because fetch holds three row lines, for rows 0 to 2.
const std::string stop_program = "3\n" + fetch;  // runs "in.obj" up to its stop trap
// CPI is clocks over instructions, here 35 / 1. Runs with no rows at all and runs that hold only
// the fetch rows are both expected to end with this line.
const std::string empty_run = "1 instructions 35 clocks CPI = 35.000000\n";
// This is a warning and not an error: the cases that expect it also expect status 0, because the
// file stops between two records. A file that stops inside a record ends with status 1, as the
// next test shows.
const std::string no_end_record =
    "mpsim: in.obj: warning: the file ends without an end record; loading stops there\n";

// Character 26 ends the file wherever it stands: after "w 12" the record is complete, so the last
// address becomes 1, but the e behind it is not reached, hence the warning. A tag word is known by
// its first byte: byte 0x80 followed by w is ignored, and so is the 5 after it, so the last
// address stays 0. Operands span 32 bits: 2147483647 and -2147483648 are dumped as 7fffffff and
// 80000000, and one step further either way is an error.
TEST_F(EndToEnd, HostileBytes) {
  // Strings with NUL bytes carry an explicit length, 13 and 11 here, because construction from a
  // plain literal would stop at the first NUL; a change to their bytes must change the length too.
  // The literals around character 26 are split because a hex escape takes every hex digit that
  // follows, so \x1a joined to 3 would be one escape.
  const Case cases[] = {
      {"an empty control store file",
       "",
       "e",
       {},
       "",
       "mpsim: mpgm.txt:1: the file is empty; its first line must hold the row count\n",
       1},
      {"an empty object program file",
       "0\n",
       "",
       {},
       "load program, last address 0\n" + empty_run,
       no_end_record,
       0},
      {"character 26 first: an empty file",
       "\x1a"
       "3\n",
       "e",
       {},
       "",
       "mpsim: mpgm.txt:1: the file is empty; its first line must hold the row count\n",
       1},
      {"NUL bytes and bytes above 127 assert nothing",
       std::string("2\n\0\0\0\0\xff\x80\x1b\0 \n\n", 13),
       "e",
       {},
       "load program, last address 0\n" + empty_run,
       "",
       0},
      {"character 26 inside a row line ends the file",
       "3\n" + row({6, 3}).substr(0, 20) + "\x1a" + fetch,
       "e",
       {},
       "load program, last address 0\n" + empty_run,
       "",
       0},
      {"character 26 inside an operand ends the file",
       stop_program,
       "w 12\x1a"
       "34 e",
       {},
       "load program, last address 1\n1 instructions 35 clocks CPI = 35.000000\n",
       no_end_record,
       0},
      {"binary tag words are ignored",
       stop_program,
       std::string("\0\x01\xff\xfe \x80w 5 e", 11),
       {},
       "load program, last address 0\n1 instructions 35 clocks CPI = 35.000000\n",
       "",
       0},
      {"a count line of a thousand digits",
       std::string(1000, '7') + "\n",
       "e",
       {},
       "",
       "mpsim: mpgm.txt:1: row count 77777777777777777777... is above 34\n",
       1},
      {"an operand above the 32-bit range",
       "0\n",
       "a 0 w 2147483648 e",
       {},
       "",
       "mpsim: in.obj:1: the word \"w\" on line 1 starts a data record; its value \"2147483648\" "
       "on line 1 is beyond the range of a machine word\n",
       1},
      {"an operand below the 32-bit range",
       "0\n",
       "d\n-2147483649 1 e",
       {},
       "",
       "mpsim: in.obj:2: the word \"d\" on line 1 starts a dump record; its first address "
       "\"-2147483649\" on line 2 is beyond the range of a machine word\n",
       1},
      {"the largest and smallest operands",
       "0\n",
       "w 2147483647 w -2147483648 d 0 2 e",
       {},
       "load program, last address 2\n   0 7fffffff\n   1 80000000\n" + empty_run,
       "",
       0},
  };
  // check rewrites both files for each case, so the cases can share one run directory without
  // seeing each other's input.
  for (const Case& c : cases) check(c);
}

TEST_F(EndToEnd, EveryRecordCutOffAtTheEndOfTheFile) {
  // The op decides which operands follow: after "i 1" the next one is r, but after "i 7" it is
  // xop, then r1, r2 and the low field. Each text stops one operand short of the field that its
  // message names.
  const struct {
    const char* obj;
    const char* missing;
  } cases[] = {
      {"a", "an address record; the file ends before its address"},
      {"d", "a dump record; the file ends before its first address"},
      {"d 1", "a dump record; the file ends before its word count"},
      {"w", "a data record; the file ends before its value"},
      {"i", "an instruction record; the file ends before its op"},
      {"i 1", "an instruction record; the file ends before its r"},
      {"i 1 2", "an instruction record; the file ends before its ads"},
      {"i 7", "an instruction record; the file ends before its xop"},
      {"i 7 3", "an instruction record; the file ends before its r1"},
      {"i 7 3 1", "an instruction record; the file ends before its r2"},
      {"i 7 7 1 2", "an instruction record; the file ends before its low field"},
  };
  for (const auto& c : cases) {
    // The text serves as its own trace label, and its first letter is the tag word in the message.
    // So "i 7 3" expects the word "i" and "the file ends before its r1".
    check({c.obj,
           "0\n",
           c.obj,
           {},
           "",
           std::string("mpsim: in.obj:1: the word \"") + c.obj[0] + "\" on line 1 starts " +
               c.missing + "\n",
           1});
  }
}

TEST_F(EndToEnd, AddressesAndDumpsAtTheEndsOfMemory) {
  // The last address is the one after the last stored word: "a 1023 w 9" fills the final word and
  // leaves 1024. Addresses are checked when a record stores or dumps, not when an address record
  // sets them. A dump of 2 words from 1023 would need word 1024 and fails, while a count of zero
  // or less touches no memory and passes from any start.
  const std::string stored = "load program, last address 1024\n";
  const Case cases[] = {
      {"the last word",
       "0\n",
       "a 1023 w 9 d 1023 1 e",
       {},
       stored + "1023    9\n" + empty_run,
       "",
       0},
      {"past the last word",
       "0\n",
       "a 1023 w 9 w 10 e",
       {},
       "",
       "mpsim: in.obj:1: the word \"w\" on line 1 starts a data record; it stores at address 1024, "
       "outside memory 0..1023\n",
       1},
      {"before the first word",
       "0\n",
       "a -1\ni 0 0 0 e",
       {},
       "",
       "mpsim: in.obj:2: the word \"i\" on line 2 starts an instruction record; it stores at "
       "address -1, "
       "outside memory 0..1023\n",
       1},
      {"an address record alone may point anywhere",
       "0\n",
       "a -2147483648 e",
       {},
       "load program, last address -2147483648\n" + empty_run,
       "",
       0},
      {"a dump past the last word",
       "0\n",
       "d 1023 2 e",
       {},
       "",
       "mpsim: in.obj:1: the word \"d\" on line 1 starts a dump record; the dump of 2 words "
       "from address 1023 leaves memory 0..1023\n",
       1},
      {"a dump before the first word",
       "0\n",
       "d -1 1 e",
       {},
       "",
       "mpsim: in.obj:1: the word \"d\" on line 1 starts a dump record; the dump of 1 words "
       "from address -1 leaves memory 0..1023\n",
       1},
      {"a dump of no words may start anywhere",
       "0\n",
       "d 5000 0 d -7 -3 e",
       {},
       "load program, last address 0\n" + empty_run,
       "",
       0},
  };
  for (const Case& c : cases) check(c);

  put("mpgm.txt", "0\n");
  put("in.obj", "d 0 1024 e");
  Result whole = run();
  EXPECT_EQ(whole.status, 0);
  // One load line, 1024 dump lines and the closing line make 1026.
  EXPECT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), 1 + 1024 + 1);
  EXPECT_NE(whole.out.find("\n   0    0\n"), std::string::npos);
  EXPECT_NE(whole.out.find("\n1023    0\n"), std::string::npos);
}

// Files far larger than anything they describe are read only as far as they are needed,
// a bounded piece at a time. (The files are made just before each run, so that the forked
// child does not start out holding them.)
TEST_F(EndToEnd, HugeFilesInFixedMemory) {
  // The functions delay building each text until its own turn in the loop, so the big strings
  // never exist side by side.
  const struct {
    const char* what;
    std::function<std::string()> mpgm, obj;
    std::string out, err;
  } cases[] = {
      {"a 100 MB control store file", [] { return "34\n" + std::string(100'000'000, '0'); },
       [] { return "e"; }, "load program, last address 0\n" + empty_run, ""},
      {"a tag word of 10 MB", [] { return "0\n"; },
       [] { return "w" + std::string(10'000'000, 'x') + " 5 e"; },
       "load program, last address 1\n" + empty_run, ""},
      {"a million blank lines", [] { return "34\n" + std::string(1'000'000, '\n'); },
       [] { return std::string(1'000'000, '\n') + "w 5 e"; },
       "load program, last address 1\n" + empty_run, ""},
      {"an error after a million lines names its line", [] { return "0\n"; },
       [] { return std::string(1'000'000, '\n') + "w x"; }, "",
       "mpsim: in.obj:1000001: the word \"w\" on line 1000001 starts a data record; its value "
       "\"x\" on line 1000001 is not a number\n"},
      {"a million digits", [] { return "0\n"; }, [] { return "w " + std::string(1'000'000, '1'); },
       "",
       "mpsim: in.obj:1: the word \"w\" on line 1 starts a data record; its value "
       "\"111111111111111111111111...\" on line 1 is beyond the range of a machine word\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put("mpgm.txt", c.mpgm());
    put("in.obj", c.obj());
    Result r = run();
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // No case here expects a warning, so any expected stderr text means an error and status 1.
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
#ifndef MPSIM_SANITIZED  // a sanitized test process lends its own memory to the child it forks
    // The limit is 64 MB, below the 100 MB control store file, so a program that read that file
    // whole would fail here.
    EXPECT_LT(r.max_rss_kb, 64 * 1024);  // kilobytes
#endif
  }
}

TEST_F(EndToEnd, AControlStoreFileThatIsADirectory) {
  fs::create_directory(dir_ / "mpgm.txt");
  // The object file is valid, which leaves the directory as the one thing to complain about.
  put("in.obj", "e");
  Result r = run();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "mpsim: mpgm.txt: cannot read: Is a directory\n");
  EXPECT_EQ(r.status, 1);
}

// A non-blocking pipe read slowly: every byte arrives once, in order.
TEST_F(EndToEnd, ASlowNonBlockingPipeGetsEveryByteOnce) {
  const fs::path bench = fs::path(MPSIM_SOURCE_DIR) / "bench" / "trace-heavy";
  put("mpgm.txt", read_file(bench / "mpgm.txt"));
  put("in.obj", "i 0 1 5 i 7 1 1 0 i 3 2 1 i 7 8 0 0 a 5 w -20000 e");
  // An ordinary run into a file gives the reference that the pipe must reproduce.
  const std::string expected = run().out;
  // The output must be far larger than a pipe can hold, or the writer would never find the pipe
  // full and the test would show nothing.
  ASSERT_GT(expected.size(), 2'000'000u);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // O_NONBLOCK belongs to the open file description, so it survives the dup2 onto descriptor 1 in
  // the child. The reading end has its own description and still blocks.
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  pid_t pid = fork();
  if (pid == 0) {
    // The program finds its two input files by name in its current directory, hence the chdir.
    if (dup2(fds[1], 1) < 0 || chdir(dir_.c_str()) != 0) _exit(127);
    close(fds[0]);
    execl(MPSIM_BINARY, "mpsim", static_cast<char*>(nullptr));
    _exit(127);
  }
  // While the parent holds a writing end, read cannot report the end of the output and the loop
  // below would not finish.
  close(fds[1]);
  std::string got;
  char chunk[4096];
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) {
    got.append(chunk, static_cast<std::size_t>(n));
    // The pause keeps the reader behind the writer, so that the pipe fills up. It depends on the
    // total so far: 4096 bytes is a multiple of 16 and sleeps, 4196 is not and reads on.
    if (got.size() % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Compared inside EXPECT_TRUE so that a failure prints two sizes, not megabytes of text.
  EXPECT_TRUE(got == expected) << got.size() << " bytes of " << expected.size();
}

// The harness ends a child that runs away: a regression fails fast and fills no disk.
EndToEnd* runaway = nullptr;
TEST_F(EndToEnd, TheHarnessEndsARunawayChild) {
  put("mpgm.txt", "1\n" + row({27}));  // a trace line in every microstep, for ever
  put("in.obj", "e");
  // EXPECT_NONFATAL_FAILURE runs its statement in a static function, which can reach neither this
  // nor local variables, so the fixture goes through a global pointer.
  runaway = this;
  // The macro wants exactly one failure with this text; wait_for adds one and then leaves its
  // loop.
  EXPECT_NONFATAL_FAILURE(runaway->run(), "the program wrote more than 64 MB");
  // Shortens only the second run. The first keeps the default 10 s, in which it must pass the size
  // limit before the deadline.
  runaway->time_limit(1);
  // With no output the size check cannot fire, so only the deadline can end this run.
  put("mpgm.txt", "2\n" + row({27, 35}) + row({27, 35}));  // row 1 for ever, no line at all
  EXPECT_NONFATAL_FAILURE(runaway->run(), "the program still ran after 1 s");
}

}  // namespace
}  // namespace mpsim::end_to_end
