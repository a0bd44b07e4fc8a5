// A long run to a pipe: its output reaches the reader while it runs, and an interrupt ends it
// cleanly, with every line produced so far, once.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

#include "end_to_end/harness.hpp"

namespace mpsim::end_to_end {
namespace {

// op 0 at row 3 jumps to itself: after a print trap, the run goes on for ever without a line.
const std::string endless_mpgm = "4\n" + fetch + row({27, 34, 35});
const std::string endless_obj = "i 7 8 1 0  i 0 0 0  e";
const std::string endless_out = "load program, last address 2\n0\n";

// Reads from `fd` until it holds at least `bytes` bytes or `ms` milliseconds have passed.
std::string read_for(int fd, std::size_t bytes, int ms) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (got.size() < bytes) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[65536];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

std::string read_to_end(int fd) { return read_for(fd, SIZE_MAX, 10'000); }

bool still_running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

// The microsteps that the interruption line on stderr names; -1 if it is not that line.
long long interrupted_after(const std::string& err, const char* program) {
  long long steps = -1;
  int mpc = 0, pc = 0;
  std::string format = std::string(program) +
                       ": interrupted after %lld microsteps "
                       "(microaddress %d, PC %d)\n";
  if (std::sscanf(err.c_str(), format.c_str(), &steps, &mpc, &pc) != 3) return -1;
  char again[200];
  std::snprintf(again, sizeof again, format.c_str(), steps, mpc, pc);
  return err == again ? steps : -1;
}

TEST_F(EndToEnd, AnInterruptEndsARunCleanly) {
  put("mpgm.txt", endless_mpgm);
  put("in.obj", endless_obj);
  // What mpsim-debug adds after the run's lines, for N microsteps.
  auto closing = [](long long n) {
    std::string steps = std::to_string(n);
    return "stopped after " + steps + " microsteps\n1 instructions " + steps +
           " clocks CPI = " + steps + ".000000\n";
  };
  const std::string timing = "timing table: 1 instructions 0 clocks CPI = 0.000000\n";
  struct Interrupt {
    const char* binary;
    const char* program;
    std::vector<std::string> args;
    int signal;
  } const interrupts[] = {
      {MPSIM_BINARY, "mpsim", {}, SIGTERM},
      {MPSIM_BINARY, "mpsim", {}, SIGINT},
      {MPSIM_BINARY, "mpsim", {}, SIGHUP},
      {MPSIM_DEBUG_BINARY, "mpsim-debug", {}, SIGTERM},
      {MPSIM_DEBUG_BINARY, "mpsim-debug", {"--timing"}, SIGINT},
  };
  for (const Interrupt& i : interrupts) {
    SCOPED_TRACE(std::string(i.program) + " " + (i.args.empty() ? "" : i.args[0]) + ", signal " +
                 std::to_string(i.signal));
    int out = -1;
    pid_t pid = start(i.args, i.binary, out);
    ASSERT_GT(pid, 0);
    std::string seen = read_for(out, endless_out.size(), 1000);
    EXPECT_EQ(seen, endless_out) << "the lines before the endless loop arrive while it runs";
    EXPECT_TRUE(still_running(pid));
    kill(pid, i.signal);
    seen += read_to_end(out);
    close(out);
    Result r = wait_for(pid);
    EXPECT_EQ(r.status, 128 + i.signal);
    long long steps = interrupted_after(r.err, i.program);
    EXPECT_GT(steps, 0) << r.err;
    if (i.binary == std::string(MPSIM_BINARY)) {
      EXPECT_EQ(seen, endless_out);
    } else {
      EXPECT_EQ(seen, endless_out + closing(steps) + (i.args.empty() ? "" : timing));
    }
  }
}

// Megabytes of trace lines, each one different, then an interrupt: the lines are those of the
// same run stopped by --limit after as many microsteps, none lost, cut or doubled.
TEST_F(EndToEnd, AnInterruptKeepsEveryLineOnce) {
  put("mpgm.txt", "1\n" + row({26, 27}));  // Pc + 1 and a trace line in every microstep
  put("in.obj", "e");
  int out = -1;
  pid_t pid = start({}, MPSIM_BINARY, out);
  ASSERT_GT(pid, 0);
  std::string seen = read_for(out, 4 << 20, 5000);
  ASSERT_GE(seen.size(), 4u << 20);
  kill(pid, SIGTERM);
  seen += read_to_end(out);
  close(out);
  Result r = wait_for(pid);
  EXPECT_EQ(r.status, 143);
  long long steps = interrupted_after(r.err, "mpsim");
  ASSERT_GT(steps, 0) << r.err;

  Result limited = run({"--limit", std::to_string(steps)}, MPSIM_DEBUG_BINARY);
  ASSERT_EQ(limited.status, 0);
  const std::string closing = "stopped after " + std::to_string(steps) + " microsteps\n";
  std::string expected = limited.out.substr(0, limited.out.find(closing));
  EXPECT_EQ(seen.size(), expected.size());
  EXPECT_TRUE(seen == expected) << "the interrupted run's output differs from the limited run's";
}

// A fetch that does not count Pc, of a PRINT: each trap goes on at row 0 of the next in the
// same clock, so the run never ends an instruction. An interrupt is noticed where the lines
// are written: a slow reader gets no more after it than what was buffered then (before, the
// rest of a slice of a million microsteps: about 650 KB).
TEST_F(EndToEnd, AnInterruptEndsALoopOfPrintTrapsThroughASlowReader) {
  put("mpgm.txt", "3\n" + row({6, 3}) + row({24}) + row({9, 2, 30}));
  put("in.obj", "i 7 8 1 0  e");
  int out = -1;
  pid_t pid = start({}, MPSIM_BINARY, out);
  ASSERT_GT(pid, 0);
  ASSERT_GE(read_for(out, 4096, 2000).size(), 4096u);
  kill(pid, SIGTERM);
  std::size_t after = 0;  // read at about 400 KB/s, a page each 10 ms
  char page[4096];
  for (ssize_t n; (n = read(out, page, sizeof page)) > 0; usleep(10'000))
    after += static_cast<std::size_t>(n);
  close(out);
  Result r = wait_for(pid);
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_GT(interrupted_after(r.err, "mpsim"), 0) << r.err;
  EXPECT_LT(after, 200'000u) << "the buffer (64 KiB) and the pipe's (64 KiB), not the slice";
}

// Row 0 jumps to row 1, row 1 to itself: the run never leaves the microcode.
const std::string looping_mpgm = "2\n" + row({27, 35}) + row({27, 35});
const std::string load = "load program, last address 0\n";

// How users end such a run: the signals that come of it, and what every run must show.
class Interrupts : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    put("mpgm.txt", looping_mpgm);
    put("in.obj", "e");
  }
  // Starts `binary`, waits for its load line, sends `signal` `times` times within a
  // millisecond or so, and checks the report and the status; `runs` times.
  void signalled(const char* binary, const char* program, int signal, int times, int runs) {
    for (int k = 0; k < runs; ++k) {
      SCOPED_TRACE(std::string(program) + ", signal " + std::to_string(signal) + " x" +
                   std::to_string(times) + ", run " + std::to_string(k));
      int out = -1;
      pid_t pid = start({}, binary, out);
      ASSERT_GT(pid, 0);
      ASSERT_EQ(read_for(out, load.size(), 2000), load);
      // A few hundred microseconds apart, so that each is delivered rather than merged with
      // one still pending.
      for (int i = 0; i < times; ++i) {
        if (i > 0) usleep(300);
        kill(pid, signal);
      }
      const std::string rest = read_to_end(out);
      close(out);
      Result r = wait_for(pid);
      EXPECT_EQ(r.status, 128 + signal);
      expect_report(r.err, rest, program);
    }
  }
  // The interruption line on stderr, and from mpsim-debug the closing lines on stdout.
  static void expect_report(const std::string& err, const std::string& out, const char* program) {
    const long long steps = interrupted_after(err, program);
    EXPECT_GT(steps, 0) << err;
    if (std::string(program) == "mpsim") {
      EXPECT_EQ(out, "");
    } else {
      const std::string n = std::to_string(steps);
      EXPECT_EQ(out, "stopped after " + n + " microsteps\n1 instructions " + n +
                         " clocks CPI = " + n + ".000000\n");
    }
  }
};

TEST_F(Interrupts, OneTwoOrThreeSignalsAtOnceAreOneRequest) {
  for (int times : {1, 2, 3}) {
    signalled(MPSIM_BINARY, "mpsim", SIGTERM, times, 12);
    signalled(MPSIM_DEBUG_BINARY, "mpsim-debug", SIGTERM, times, 12);
  }
  signalled(MPSIM_BINARY, "mpsim", SIGHUP, 2, 12);
  signalled(MPSIM_DEBUG_BINARY, "mpsim-debug", SIGHUP, 1, 12);
}

// GNU timeout signals the program, then its own process group, the program included: two
// signals. timeout itself exits 124 unless it is told to preserve the status.
TEST_F(Interrupts, UnderTimeout) {
  for (const char* binary : {MPSIM_BINARY, MPSIM_DEBUG_BINARY}) {
    const char* program = binary == std::string(MPSIM_BINARY) ? "mpsim" : "mpsim-debug";
    for (bool preserve : {false, true}) {
      for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE(std::string(program) + (preserve ? " --preserve-status" : "") + ", run " +
                     std::to_string(k));
        std::vector<std::string> args = {"0.2", binary};
        if (preserve) args.insert(args.begin(), "--preserve-status");
        Result r = run(args, "/usr/bin/timeout");
        EXPECT_EQ(r.status, preserve ? 143 : 124);
        ASSERT_EQ(r.out.substr(0, load.size()), load);
        expect_report(r.err, r.out.substr(load.size()), program);
      }
    }
  }
}

// A debugging session from a script under timeout: the endless `next` is interrupted, and
// the signal ends the session, where `continue` would run on for ever; the report is the
// interruption line. --limit bounds every command of a session.
TEST_F(Interrupts, ADebuggingSessionEndsUnderTimeoutAndKeepsTheLimit) {
  input("next\ncontinue\nquit\n");
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE("run " + std::to_string(k));
    Result r = run({"--preserve-status", "0.3", MPSIM_DEBUG_BINARY, "-i"}, "/usr/bin/timeout");
    EXPECT_EQ(r.status, 143);
    EXPECT_GT(interrupted_after(r.err, "mpsim-debug"), 0) << r.err;
    EXPECT_NE(r.out.find("interrupted at"), std::string::npos) << r.out;
  }
  input("continue\nnext\nstep 3\nquit\n");
  Result r = run({"-i", "--limit", "5000"}, MPSIM_DEBUG_BINARY);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* at : {"microstep 5000\n", "microstep 10000\n", "microstep 10003\n"})
    EXPECT_NE(r.out.find(at), std::string::npos) << at << " in " << r.out;
}

// Ctrl-C on a terminal: the terminal sends SIGINT to the program's process group.
TEST_F(Interrupts, CtrlCOnATerminal) {
  for (const char* binary : {MPSIM_BINARY, MPSIM_DEBUG_BINARY}) {
    const char* program = binary == std::string(MPSIM_BINARY) ? "mpsim" : "mpsim-debug";
    for (int k = 0; k < 12; ++k) {
      SCOPED_TRACE(std::string(program) + ", run " + std::to_string(k));
      int terminal = -1;
      const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        const int err = open((root_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(dir_.c_str()) != 0 || err < 0 || dup2(err, 2) < 0) _exit(127);
        execl(binary, program, static_cast<char*>(nullptr));
        _exit(127);
      }
      std::string seen = read_for(terminal, load.size() + 1, 2000);  // the terminal writes CR LF
      ASSERT_EQ(seen, "load program, last address 0\r\n");
      ASSERT_EQ(write(terminal, "\x03", 1), 1);
      seen = read_to_end(terminal);
      close(terminal);
      Result r = wait_for(pid);
      EXPECT_EQ(r.status, 128 + SIGINT);
      seen = std::regex_replace(seen, std::regex("\r\n"), "\n");
      seen = std::regex_replace(seen, std::regex("^\\^C"), "");  // the terminal's echo
      expect_report(r.err, seen, program);
    }
  }
}

// A further signal more than a second later, while the report still cannot be written (nobody
// reads the pipe), ends the program at once.
TEST_F(EndToEnd, ASignalASecondLaterEndsAtOnce) {
  put("mpgm.txt", "1\n" + row({27}));  // a trace line in every microstep
  put("in.obj", "e");
  int out = -1;
  pid_t pid = start({}, MPSIM_BINARY, out);
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the pipe fills up
  kill(pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(still_running(pid)) << "a signal soon after the first is the same request";
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  kill(pid, SIGTERM);
  Result r = wait_for(pid, 2);
  close(out);
  EXPECT_EQ(r.status, 143);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace mpsim::end_to_end
