// Runs the built programs as a user would: in a fresh directory holding the input files,
// capturing standard output byte for byte, standard error and the exit status.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mpsim::end_to_end {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

struct Result {
  int status;  // exit status, or 128 + signal
  std::string out, err;
  long max_rss_kb;  // the most memory the program held
};

// One run: the two input files, the command line, and what must come of it.
struct Case {
  const char* what;
  std::string mpgm, obj;
  std::vector<std::string> args;
  std::string out, err;
  int status;
};

class EndToEnd : public ::testing::Test {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "mpsim-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    dir_ = root_ / "run";
    fs::create_directory(dir_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void put(const std::string& name, const std::string& bytes) { write_file(dir_ / name, bytes); }

  // Runs `binary` with `args` in the run directory; stdout goes to `stdout_path` if given.
  Result run(std::vector<std::string> args = {}, const char* binary = MPSIM_BINARY,
             std::string stdout_path = "") {
    if (stdout_path.empty()) stdout_path = (root_ / "stdout").string();
    // What an earlier run left must not count against this one.
    std::error_code ec;
    if (stdout_path == (root_ / "stdout").string()) fs::remove(stdout_path, ec);
    fs::remove(root_ / "stderr", ec);
    pid_t pid = fork();
    if (pid == 0) {
      int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(out, 1) < 0) _exit(127);
      int in = open(stdin_path_.empty() ? "/dev/null" : stdin_path_.c_str(), O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0) _exit(127);
      exec_in_run_dir(binary, args);
    }
    Result r = wait_for(pid, seconds_, stdout_path);
    if (stdout_path == (root_ / "stdout").string()) r.out = read_file(stdout_path);
    return r;
  }

  // Starts `binary` with `args` in the run directory, stdout into a pipe whose reading end
  // `out` receives, stderr into the file that wait_for reads: for a test that talks to a
  // running program.
  pid_t start(std::vector<std::string> args, const char* binary, int& out) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      if (dup2(fds[1], 1) < 0) _exit(127);
      exec_in_run_dir(binary, args);
    }
    close(fds[1]);
    out = fds[0];
    return pid;
  }

  // Waits for the program to end: its status, its stderr and its peak memory. A program still
  // running after `seconds`, or that has written more than max_output bytes to a file, is
  // killed and the test fails: a regression must fail fast, never fill a disk.
  static constexpr std::uintmax_t max_output = 64 << 20;
  Result wait_for(pid_t pid, int seconds = 10, const std::string& stdout_path = "") {
    int status = 0;
    rusage usage{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (int polls = 0; wait4(pid, &status, WNOHANG, &usage) == 0; ++polls) {
      std::string why;
      if (std::chrono::steady_clock::now() > deadline) {
        why = "the program still ran after " + std::to_string(seconds) + " s";
      } else if (polls % 10 == 0) {
        for (const std::string& path : {stdout_path, (root_ / "stderr").string()}) {
          std::error_code ec;
          if (!path.empty() && path != "/dev/full" && fs::file_size(path, ec) > max_output && !ec) {
            why = "the program wrote more than " + std::to_string(max_output >> 20) + " MB to " +
                  path;
          }
        }
      }
      if (!why.empty()) {
        ADD_FAILURE() << why << "; killed";
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
        break;
      }
      usleep(1000);
    }
    Result r;
    r.max_rss_kb = usage.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = read_file(root_ / "stderr");
    return r;
  }

  void check(const Case& c, const char* binary = MPSIM_BINARY) {
    SCOPED_TRACE(c.what);
    put("mpgm.txt", c.mpgm);
    put("in.obj", c.obj);
    Result r = run(c.args, binary);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }

  // How long later runs may take, for the few that need more than the default.
  void time_limit(int seconds) { seconds_ = seconds; }

  // What later runs read on standard input.
  void input(const std::string& text) {
    stdin_path_ = (root_ / "stdin").string();
    write_file(stdin_path_, text);
  }

  fs::path root_, dir_;

 private:
  std::string stdin_path_;
  int seconds_ = 10;
  // In the child: stderr to the "stderr" file, then the program in the run directory.
  [[noreturn]] void exec_in_run_dir(const char* binary, std::vector<std::string>& args) {
    int err = open((root_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || dup2(err, 2) < 0 || chdir(dir_.c_str()) != 0) _exit(127);
    std::vector<char*> argv = {const_cast<char*>(binary)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary, argv.data());
    _exit(127);
  }
};

// A row line of "mpgm.txt" with the given positions asserted.
inline std::string row(std::initializer_list<int> asserted) {
  std::string s = "    " + std::string(36, '0');
  for (int j : asserted) s[4 + j] = '1';
  return s + "\n";
}

inline std::string crlf(std::string line) {
  line.pop_back();
  return line + "\r\n";
}

// The fetch and decode of every instruction: Mar <- Pc; Mdr <- M[Mar], Pc+1; Ir <- Mdr, decode.
inline const std::string fetch = row({6, 3}) + row({24, 26}) + row({9, 2, 30});

// A test file of one case of the bundled instruction set, for tests of mpsim-test's files.
inline const std::string inc_adds_one =
    "test \"INC adds one\"\n  set R1 = 41\n  program INC R1\n  run 1 instruction\n"
    "  expect R1 = 42\nend\n";

}  // namespace mpsim::end_to_end
