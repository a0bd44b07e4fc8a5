// mpsim-synth as a teacher runs it: the rows it prints and writes back into the source, checked
// by the prover, the bundled tests and the example programs; its limits and its errors.
#include <regex>
#include <sstream>

#include "end_to_end/harness.hpp"

namespace mpsim::end_to_end {
namespace {

const fs::path examples = fs::path(MPSIM_SOURCE_DIR) / "examples";

// The report with each "; 1.2 s" as "; N s": how long a search takes is the machine's.
std::string timeless(const std::string& out) {
  return std::regex_replace(out, std::regex("; [0-9]+\\.[0-9] s\n"), "; N s\n");
}

class Synth : public EndToEnd {
 protected:
  // Runs each example program on the bundled store and on `store` (in the run folder): the
  // same output but for the statistics line, and the same status.
  void same_programs(const std::string& store) {
    for (const char* example :
         {"countdown", "fibonacci", "first", "multiply", "sum", "undefined"}) {
      SCOPED_TRACE(example);
      std::string outputs[2];
      for (int k = 0; k < 2; ++k) {
        fs::copy_file(examples / example / "in.obj", dir_ / "in.obj",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(k == 0 ? examples / example / "mpgm.txt" : dir_ / store, dir_ / "mpgm.txt",
                      fs::copy_options::overwrite_existing);
        const Result r = run();
        const std::size_t statistics = r.out.rfind('\n', r.out.size() - 2);
        outputs[k] = std::to_string(r.status) + "\n" + r.out.substr(0, statistics);
      }
      EXPECT_EQ(outputs[0], outputs[1]);
    }
  }
  // The bundled tests, run by the simulator on `microcode` without their clocks.
  Result bundled_tests(const std::string& microcode) {
    std::vector<std::string> args = {"-m", microcode, "--no-clocks"};
    for (const auto& t : fs::directory_iterator(examples / "isa" / "tests"))
      args.push_back(t.path().string());
    return run(args, MPSIM_TEST_BINARY);
  }
};

TEST_F(Synth, FindsWritesBackAndIsChecked) {
  time_limit(600);  // a search, not a run: seconds where a run takes milliseconds
  fs::copy_file(examples / "isa" / "isa.mc", dir_ / "isa.mc");
  Result r = run({"isa.mc", "INC", "-o", "short.mc"}, MPSIM_SYNTH_BINARY);
  EXPECT_EQ(r.status, 0) << r.err;
  // Which of the rows of as many actions the solver gives is its own: the rows are checked by
  // what they do, below.
  EXPECT_TRUE(std::regex_match(
      timeless(r.out),
      std::regex("INC r1 \\(xop 1\\): 5 clocks, proved minimal \\(the reference takes 6\\); N s\n"
                 "xop 1:  @10  T <- R\\[r1\\] \\+ 1[^\n]*\n"
                 "        @11  R\\[r(x|1)\\] <- T; goto fetch\n")))
      << r.out;
  // The whole set back, the instruction's clocks with it, for every other tool to read.
  const std::string short_mc = read_file(dir_ / "short.mc");
  EXPECT_NE(short_mc.find(".instruction INC r1           xop 1  clocks 5   # R[r1] <- R[r1] + 1\n"
                          "xop 1:  @10  T <- R[r1] + 1"),
            std::string::npos)
      << short_mc;
  EXPECT_EQ(run({"isa.mc", "short.mc"}, MPSIM_EQUIV_BINARY).status, 0);
  r = bundled_tests("short.mc");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(run({"short.mc", "-o", "short.txt"}, MPSIM_ASM_BINARY).status, 0);
  same_programs("short.txt");

  // The same as JSON, and a control store written back as one.
  r = run({"--format=json", "isa.mc", "op", "2", "-o", "short-store.txt"}, MPSIM_SYNTH_BINARY);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::regex_replace(r.out, std::regex("\"seconds\":[0-9.e-]+"), "\"seconds\":N"),
            "{\"instruction\":\"LDI r, n\",\"slot\":\"op 2\",\"clocks\":4,\"reference_clocks\":5,"
            "\"rows\":[\"op 2:   @24  R[r] <- ads; goto fetch\"],\"proved_minimal\":true,"
            "\"seconds\":N,\"note\":\"\"}\n");
  EXPECT_EQ(read_file(dir_ / "short-store.txt").substr(0, 4), "34  ");
  fs::copy_file(examples / "isa" / "mpgm.txt", dir_ / "mpgm.txt",
                fs::copy_options::overwrite_existing);
  EXPECT_EQ(run({"mpgm.txt", "short-store.txt"}, MPSIM_EQUIV_BINARY).status, 0);
}

// Out of time, it keeps the reference's rows and says how few clocks it ruled out; outside
// what it searches, it says so; and input it cannot take is refused with the reason.
TEST_F(Synth, SaysWhatItCannot) {
  time_limit(600);
  fs::copy_file(examples / "isa" / "isa.mc", dir_ / "isa.mc");
  Result r = run({"isa.mc", "LDX", "--seconds", "1"}, MPSIM_SYNTH_BINARY);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(std::regex_match(
      r.out, std::regex("LDX r1, r2, k \\(xop 7\\): 8 clocks, not proved minimal(: fewer than "
                        "[1-6] are ruled out)? \\(the reference takes 8\\); the reference's rows "
                        "stay: no program of fewer clocks found in 1 s; [0-9.]+ s\n")))
      << r.out;
  r = run({"isa.mc", "print"}, MPSIM_SYNTH_BINARY);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "PRINT (xop 8 with r1 = 1): not searched: the trap state has no rows: what it does is "
            "the machine's own\n");

  // An instruction declared where decode finds nothing.
  put("empty-entry.mc",
      "fetch: Mar <- Pc\n  read; Pc <- Pc + 1\n  Ir <- Mdr; decode\n.instruction INC r1 xop 1\n");
  r = run({"empty-entry.mc", "INC"}, MPSIM_SYNTH_BINARY);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "INC r1 (xop 1): not searched: decode sends it to row 10, which holds nothing\n");

  put("broken.mc", "fetch: Mar <- Pcc\n");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"isa.mc", "IMC"},
       "mpsim-synth: isa.mc declares no instruction \"IMC\" (did you mean \"INC\"?); an "
       "instruction is a mnemonic of its set, op N or xop N\n"},
      {{"isa.mc", "xop", "9"},
       "mpsim-synth: xop 9 has no row: decode sends xop 9..15 to \"undef opcode\"\n"},
      {{"broken.mc", "ADD"},
       "mpsim-synth: broken.mc: does not assemble\nbroken.mc:1:15: error: no path from \"Pcc\" "
       "to \"Mar\" in one clock (did you mean \"Pc\"?)\n"},
      {{"nosuch.mc", "ADD"}, "mpsim-synth: nosuch.mc: there is no such file\n"},
      {{"isa.mc", "ADD", "-o", "isa.mc"},
       "mpsim-synth: isa.mc is the input isa.mc: it would be written over\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args[1]);
    r = run(c.args, MPSIM_SYNTH_BINARY);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
  }
  for (const std::vector<std::string>& usage : {std::vector<std::string>{"isa.mc"},
                                                {"isa.mc", "ADD", "--seconds", "0"},
                                                {"--all", "isa.mc", "ADD"}}) {
    r = run(usage, MPSIM_SYNTH_BINARY);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("mpsim-synth: ", 0), 0u) << r.err;
  }
}

// mpsim-check --optimal says each instruction's clocks beside the fewest, after its findings.
TEST_F(Synth, CheckerSaysTheFewestClocks) {
  time_limit(600);
  const Result r =
      run({"--optimal", "--no-empty-entry", (examples / "classroom" / "task.mc").string()},
          MPSIM_CHECK_BINARY);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_match(
      r.out, std::regex("fewest clocks, as mpsim-synth finds them:\n"
                        "LDI takes 5 clocks; 4 suffice \\(proved the fewest\\): R\\[r\\] <- ads; "
                        "goto fetch\n"
                        "INC takes 6 clocks; 5 suffice \\(proved the fewest\\): T <- R\\[r1\\] "
                        "\\+ 1[^|]* \\| R\\[r[x1]\\] <- T; goto fetch\n")))
      << r.out;
}

// Every instruction of the bundled set, searched in parallel and written back at once: each
// proved minimal, none longer than the bundled one, and the result checked three ways.
TEST_F(Synth, ShortensTheWholeBundledSet) {
  if (std::getenv("MPSIM_ENGINE") != nullptr)
    GTEST_SKIP() << "the search runs no engine; the default run checks its programs";
  // Minutes of solver time: CI runs it once, in the README's test command, not in each of its
  // other builds.
  if (std::getenv("MPSIM_SEARCH_ONCE") != nullptr)
    GTEST_SKIP() << "the whole set is searched in the README's test command";
  time_limit(3600);
  fs::copy_file(examples / "isa" / "isa.mc", dir_ / "isa.mc");
  Result r = run({"--all", "isa.mc", "-o", "short.mc", "--seconds", "1800", "--format=json"},
                 MPSIM_SYNTH_BINARY);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::regex line(
      "\\{\"instruction\":\"([A-Z]+)[^\"]*\",\"slot\":\"[^\"]*\",\"clocks\":(-?[0-9]+),"
      "\"reference_clocks\":(-?[0-9]+),.*\"proved_minimal\":(true|false),.*");
  int proved = 0, lines = 0;
  std::istringstream in(r.out);
  for (std::string text; std::getline(in, text); ++lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    if (m[1] == "STOP" || m[1] == "PRINT") continue;
    EXPECT_LE(std::stoi(m[2]), std::stoi(m[3])) << text;
    proved += m[4] == "true";
  }
  EXPECT_EQ(lines, 14);
  EXPECT_EQ(proved, 12);
  EXPECT_EQ(run({"isa.mc", "short.mc"}, MPSIM_EQUIV_BINARY).status, 0);
  r = bundled_tests("short.mc");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(run({"short.mc", "-o", "short.txt"}, MPSIM_ASM_BINARY).status, 0);
  same_programs("short.txt");
}

}  // namespace
}  // namespace mpsim::end_to_end
