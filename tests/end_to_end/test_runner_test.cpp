// mpsim-test as a student and a teacher run it: its reports, files and statuses.
#include <chrono>
#include <regex>
#include <thread>

#include "end_to_end/harness.hpp"

namespace mpsim::end_to_end {
namespace {

const fs::path isa = fs::path(MPSIM_SOURCE_DIR) / "examples" / "isa";

const std::string two_cases =
    "test \"INC adds one\"\n"
    "  set R1 = 41\n"
    "  program INC R1\n"
    "  run 1 instruction\n"
    "  expect R1 = 42, clocks = 6\n"
    "end\n"
    "test \"a loop that never ends\"\n"
    "  records i 3 0 0\n"
    "  run to end\n"
    "  limit 100\n"
    "end\n";

TEST_F(EndToEnd, TestRunsCasesAndReports) {
  put("mpgm.txt", read_file(isa / "mpgm.txt"));
  put("t.t", two_cases);
  Result r = run({"t.t"}, MPSIM_TEST_BINARY);
  EXPECT_EQ(r.out,
            "microprogram tested: mpgm.txt\n"
            "t.t:7: FAIL mpgm.txt: a loop that never ends\n"
            "  did not finish: the run reached its limit of 100 microsteps\n"
            "  the run was stopped after 100 microsteps, at microaddress 0\n"
            "1 passed, 1 failed\n");
  EXPECT_EQ(r.status, 1);

  // A broken microprogram beside the good one: INC does nothing, and the JUnit and CSV files.
  std::string broken = read_file(isa / "mpgm.txt");
  broken.replace(broken.find("\n12  1") + 5, 1, "0");  // row 12 no longer loads R[r1]
  put("broken.txt", broken);
  r = run({"-m", "mpgm.txt", "-m", "broken.txt", "--junit", "out.xml", "--csv", "grades.csv", "-j",
           "2", "t.t"},
          MPSIM_TEST_BINARY);
  EXPECT_NE(
      r.out.find("t.t:1: FAIL broken.txt: INC adds one\n  R1: expected 42 (0x2a), got 41 (0x29)\n"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "1 passed, 3 failed\n");
  EXPECT_EQ(read_file(dir_ / "grades.csv"),
            "student,microprogram,status,t.t:INC adds one,t.t:a loop that never ends,points,out of,"
            "percent\n"
            "mpgm,mpgm.txt,did not finish,1,0,1,2,50.0\n"
            "broken,broken.txt,did not finish,0,0,0,2,0.0\n");
  const std::string xml = read_file(dir_ / "out.xml");
  EXPECT_NE(xml.find("<testsuite name=\"broken.txt: t.t\" tests=\"2\" failures=\"2\" errors=\"0\" "
                     "skipped=\"0\" time=\""),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<failure message=\"t.t:1: R1: expected 42 (0x2a), got 41 (0x29)\" "
                     "type=\"mismatch\">t.t:1: INC adds one\n"),
            std::string::npos)
      << xml;

  r = run({"--tap", "t.t"}, MPSIM_TEST_BINARY);
  EXPECT_EQ(r.out.substr(0, 103),
            "TAP version 13\n1..2\n# microprogram tested: mpgm.txt\nok 1 - mpgm.txt: INC adds one "
            "(t.t:1)\nnot ok 2 - mp");
}

// A test file that names its instruction set is run against it when no -m says otherwise, and
// the report says so; with -m, a .mc source that declares other instructions draws a warning.
TEST_F(EndToEnd, TestRunsTheInstructionSetThatTheFileNames) {
  put("mpgm.txt", "1\n" + row({27}));  // a microprogram in which nothing works
  std::string source = read_file(isa / "isa.mc");
  put("isa.mc", source);
  put("t.t", "isa \"isa.mc\"\n" + two_cases.substr(0, two_cases.find("test \"a loop")));
  Result r = run({"t.t"}, MPSIM_TEST_BINARY);
  EXPECT_EQ(r.out, "microprogram tested: isa.mc (the isa line of t.t)\n1 passed, 0 failed\n");
  EXPECT_EQ(r.status, 0);
  r = run({"--tap", "t.t"}, MPSIM_TEST_BINARY);
  EXPECT_NE(r.out.find("\n# microprogram tested: isa.mc (the isa line of t.t)\n"),
            std::string::npos);

  // A copy in which xop 1 is named otherwise, tested by -m against the file's set.
  put("copy.mc", source);
  const std::string inc = ".instruction INC r1           xop 1";
  ASSERT_NE(source.find(inc), std::string::npos);
  source.replace(source.find(inc), inc.size(), ".instruction INCR r1          xop 1");
  put("renamed.mc", source);
  r = run({"-m", "renamed.mc", "t.t"}, MPSIM_TEST_BINARY);
  EXPECT_NE(r.err.find("mpsim-test: warning: renamed.mc declares no INC, which the instruction "
                       "set of t.t (isa.mc) declares as xop 1\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(run({"-m", "copy.mc", "t.t"}, MPSIM_TEST_BINARY).err, "");

  // Two test files that name two instruction sets, and no -m: which to test is not known.
  put("u.t", "isa \"copy.mc\"\n" + two_cases.substr(0, two_cases.find("test \"a loop")));
  r = run({"t.t", "u.t"}, MPSIM_TEST_BINARY);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "mpsim-test: the test files name two instruction sets, isa.mc and copy.mc: give the "
            "microprogram to test with -m");
}

// A run asked for instructions or a row that ends first fails, unless the case expects that.
TEST_F(EndToEnd, TestRunsThatEndEarlyFail) {
  put("mpgm.txt", read_file(isa / "mpgm.txt"));
  put("t.t",
      "test \"two instructions, the first undefined\"\n  records i 4 0 0\n"
      "  run 2 instructions\nend\n"
      "test \"to a row past the stop\"\n  program STOP\n  run to row 5\nend\n"
      "test \"the end expected\"\n  records i 4 0 0\n  run 2 instructions\n"
      "  expect end = undef\nend\n");
  Result r = run({"t.t"}, MPSIM_TEST_BINARY);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("t.t:1: FAIL mpgm.txt: two instructions, the first undefined\n"
                       "  the run ended at undef opcode after 0 of 2 instructions: a row without "
                       "goto fetch?\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("t.t:5: FAIL mpgm.txt: to a row past the stop\n"
                       "  the run ended at the stop trap before row 5\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("1 passed, 2 failed\n"), std::string::npos) << r.out;
}

// Grading: points, a hidden case, the gradebook and each student's feedback.
TEST_F(EndToEnd, TestGradesAndWritesFeedback) {
  std::string broken = read_file(isa / "mpgm.txt");
  broken.replace(broken.find("\n12  1") + 5, 1, "0");  // row 12 no longer loads R[r1]
  fs::create_directories(dir_ / "class");
  put("class/ada-1.txt", read_file(isa / "mpgm.txt"));
  put("class/bob-2.txt", broken);
  put("class/cy-3.mc", "fetch: Mar <- Pcc\n");
  put("t.t",
      "test \"INC adds one\"\n  points 3\n  set R1 = 41\n  program INC R1\n"
      "  run 1 instruction\n  expect R1 = 42\nend\n"
      "test \"INC of -1\"\n  hidden\n  set R2 = -1\n  program INC R2\n"
      "  run 1 instruction\n  expect R2 = 0, Z = 1\nend\n");
  Result r = run({"-m", "class/ada-1.txt", "-m", "class/bob-2.txt", "-m", "class/cy-3.mc", "-m",
                  "class/dee-4.txt", "--student", "class/([a-z]+)-", "--csv", "grades.csv",
                  "--feedback", "feedback", "t.t"},
                 MPSIM_TEST_BINARY);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(dir_ / "grades.csv"),
            "student,microprogram,status,t.t:INC adds one,t.t:INC of -1,points,out of,percent\n"
            "ada,class/ada-1.txt,ok,3,1,4,4,100.0\n"
            "bob,class/bob-2.txt,ok,0,0,0,4,0.0\n"
            "cy,class/cy-3.mc,does not assemble,0,0,0,4,0.0\n"
            "dee,class/dee-4.txt,missing,0,0,0,4,0.0\n");
  const std::string bob = read_file(dir_ / "feedback/bob/feedback.txt");
  EXPECT_EQ(bob.substr(0, bob.find("\n  the run")),
            "Feedback for bob (class/bob-2.txt): 0 of 4 points\n\n"
            "t.t:1: FAILED: INC adds one (0 of 3 points)\n"
            "  R1: expected 42 (0x2a), got 41 (0x29)");
  EXPECT_NE(bob.find("\na hidden case failed (0 of 1 point)\n"), std::string::npos) << bob;
  EXPECT_EQ(bob.find("R2"), std::string::npos) << "a hidden case's details are the teacher's";
  const std::string json = read_file(dir_ / "feedback/bob/results.json");
  EXPECT_EQ(json.substr(json.size() - 13), "],\"score\":0}\n") << json;
  // results.json gives the hidden case whole, hidden from the student by the platform.
  EXPECT_NE(json.find("{\"name\":\"INC of -1\",\"score\":0,\"max_score\":1,\"output\":\"t.t:8: "
                      "failed\\n  R2: expected 0 (0x0), got -1 (0xffffffff)\\n"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"visibility\":\"hidden\"}"), std::string::npos) << json;
  const std::string cy = read_file(dir_ / "feedback/cy/feedback.txt");
  EXPECT_NE(cy.find("class/cy-3.mc: does not assemble, so none of the cases ran:\n"
                    "class/cy-3.mc:1:15: error: "),
            std::string::npos)
      << cy;
  EXPECT_NE(read_file(dir_ / "feedback/ada/results.json").find("\"score\":4}"), std::string::npos);
}

// A student chooses the file name: it never takes the feedback out of its folder, and two
// submissions of one name are an error that names both files.
TEST_F(EndToEnd, TestStudentNamesStayInTheirFolder) {
  const std::string source = read_file(isa / "isa.mc");
  put("t.t", inc_adds_one);
  fs::create_directories(dir_ / "in" / "a");
  fs::create_directories(dir_ / "in" / "b");
  fs::create_directories(dir_ / "out" / "feedback");
  const struct {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> extra;
    const char* error;  // on stderr, after "mpsim-test: "
  } refused[] = {
      {"three dots are student ..",
       {"in/...mc"},
       {},
       "in/...mc: the student's name \"..\" names no folder"},
      {"two dots are student .",
       {"in/..mc"},
       {},
       "in/..mc: the student's name \".\" names no folder"},
      {"one name twice",
       {"in/a/Ada.mc", "in/b/Ada.mc"},
       {},
       "in/a/Ada.mc and in/b/Ada.mc are both student \"Ada\""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args;
    for (const std::string& f : c.files) {
      put(f, source);
      args.insert(args.end(), {"-m", f});
    }
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.insert(args.end(), {"--feedback", "out/feedback", "t.t"});
    Result r = run(args, MPSIM_TEST_BINARY);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(std::string("mpsim-test: ") + c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir_ / "out" / "feedback.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "out" / "feedback" / "feedback.txt"));
  }
  // Control characters and separators in a name are written '_'.
  put("in/x\ty.mc", source);
  Result r = run({"-m", "in/x\ty.mc", "--feedback", "out/feedback", "t.t"}, MPSIM_TEST_BINARY);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "out/feedback/x_y/results.json"));
  r = run({"-m", "in/a/Ada.mc", "--student", "in/(a/A)", "--feedback", "out/feedback", "t.t"},
          MPSIM_TEST_BINARY);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "out/feedback/a_A/results.json"));
  // A student's folder that is a link out of the feedback folder is written to nowhere.
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "out/feedback/Ada");
  r = run({"-m", "in/a/Ada.mc", "--feedback", "out/feedback", "t.t"}, MPSIM_TEST_BINARY);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("out/feedback/Ada: the student's folder does not lie in out/feedback"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere/feedback.txt"));
}

// A student named like a formula is text in the gradebook; the numbers stay numbers.
TEST_F(EndToEnd, TestGradebookCellsAreNeverFormulas) {
  const std::string source = read_file(isa / "isa.mc");
  put("=HYPERLINK(1).mc", source);
  put("@SUM(2).mc", source);
  put("-3.mc", source);
  put("t.t",
      "test \"+INC adds one\"\n  points 2\n  set R1 = 41\n  program INC R1\n"
      "  run 1 instruction\n  expect R1 = 42\nend\n");
  Result r =
      run({"-m", "=HYPERLINK(1).mc", "-m", "@SUM(2).mc", "-m", "-3.mc", "--csv", "g.csv", "t.t"},
          MPSIM_TEST_BINARY);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / "g.csv"),
            "student,microprogram,status,t.t:+INC adds one,points,out of,percent\n"
            "'=HYPERLINK(1),'=HYPERLINK(1).mc,ok,2,2,2,100.0\n"
            "'@SUM(2),'@SUM(2).mc,ok,2,2,2,100.0\n"
            "'-3,'-3.mc,ok,2,2,2,100.0\n");
}

// Whatever is handed in has its row in the gradebook: a folder, a text that is no
// microprogram, a source in capitals, a control store file under any name.
TEST_F(EndToEnd, TestEverySubmissionHasAStatus) {
  fs::create_directories(dir_ / "in");
  put("in/quentin.MC", read_file(isa / "isa.mc"));
  put("in/tom_mpgm.txt", read_file(isa / "mpgm.txt"));
  put("in/paul.txt", "my answer is in the attachment\n");
  fs::create_directories(dir_ / "in" / "rita.mc");
  put("t.t",
      "test \"INC adds one\"\n  points 2\n  set R1 = 41\n  program INC R1\n"
      "  run 1 instruction\n  expect R1 = 42\nend\n"
      "test \"INC of -1\"\n  hidden\n  points 0\n  set R2 = -1\n  program INC R2\n"
      "  run 1 instruction\n  expect R2 = 0\nend\n");
  Result r =
      run({"-m", "in/quentin.MC", "-m", "in/tom_mpgm.txt", "-m", "in/paul.txt", "-m", "in/rita.mc",
           "--csv", "g.csv", "--feedback", "fb", "--hidden-visibility", "after_due_date", "t.t"},
          MPSIM_TEST_BINARY);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(dir_ / "g.csv"),
            "student,microprogram,status,t.t:INC adds one,t.t:INC of -1,points,out of,percent\n"
            "quentin,in/quentin.MC,ok,2,,2,2,100.0\n"
            "tom_mpgm,in/tom_mpgm.txt,ok,2,,2,2,100.0\n"
            "paul,in/paul.txt,not a microprogram,0,,0,2,0.0\n"
            "rita,in/rita.mc,not a file,0,,0,2,0.0\n");
  const std::string quentin = read_file(dir_ / "fb/quentin/feedback.txt");
  EXPECT_NE(quentin.find("a hidden case passed (0 points)\n"), std::string::npos) << quentin;
  EXPECT_NE(read_file(dir_ / "fb/quentin/results.json").find("\"visibility\":\"after_due_date\""),
            std::string::npos);
  EXPECT_NE(read_file(dir_ / "fb/rita/feedback.txt").find("in/rita.mc: is a folder, not a file"),
            std::string::npos);
  r = run({"-m", "in/quentin.MC", "--hidden-visibility", "later", "t.t"}, MPSIM_TEST_BINARY);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--hidden-visibility takes hidden, after_due_date or after_published, not "
                       "\"later\""),
            std::string::npos)
      << r.err;
}

// A reader of standard output that goes away (| head) ends standard output, not the reports.
TEST_F(EndToEnd, TestWritesItsReportsWhenTheReaderOfStdoutIsGone) {
  put("t.t", inc_adds_one);
  put("mpgm.txt", read_file(isa / "mpgm.txt"));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);  // gone before the first byte
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (dup2(fds[1], 1) < 0 || dup2(null, 2) < 0 || chdir(dir_.c_str()) != 0) _exit(127);
    execl(MPSIM_TEST_BINARY, "mpsim-test", "--junit", "out.xml", "--csv", "g.csv", "--feedback",
          "fb", "t.t", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(fs::exists(dir_ / "out.xml"));
  EXPECT_TRUE(fs::exists(dir_ / "g.csv"));
  EXPECT_TRUE(fs::exists(dir_ / "fb" / "mpgm" / "feedback.txt"));
}

// Each input is read once: a FIFO given as a microprogram or as the reference (which can be read
// only once) gives its rows and its instructions from that one read.
TEST_F(EndToEnd, TestCheckAndEquivReadAFifoOnce) {
  put("t.t", inc_adds_one);
  put("named.t", "isa \"fifo.mc\"\n" + inc_adds_one);
  put("isa.mc", read_file(isa / "isa.mc"));
  const fs::path fifo = dir_ / "fifo.mc";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string source = read_file(isa / "isa.mc");
  auto writer = [&] {  // a writer of one copy, ended whatever happens
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(fifo.c_str(), O_WRONLY);
      if (fd >= 0 && write(fd, source.data(), source.size()) < 0) _exit(1);
      _exit(0);
    }
    return pid;
  };
  const struct {
    const char* binary;
    std::vector<std::string> args;
  } readers[] = {
      {MPSIM_TEST_BINARY, {"-m", "fifo.mc", "t.t"}},
      {MPSIM_TEST_BINARY, {"named.t"}},                  // an isa line: its set and its rows
      {MPSIM_TEST_BINARY, {"-m", "isa.mc", "named.t"}},  // its set, beside the one named
      {MPSIM_CHECK_BINARY, {"fifo.mc"}},
#ifdef MPSIM_EQUIV_BINARY
      {MPSIM_EQUIV_BINARY, {"fifo.mc", (isa / "isa.mc").string()}},
#endif
  };
  for (const auto& c : readers) {
    SCOPED_TRACE(c.binary);
    const pid_t pid = writer();
    Result r = run(c.args, c.binary);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
}

// An interrupt ends a class's run between two cases: it says so, exits 128 + N, and leaves
// no report that would pretend to be complete (in TAP, a reader is told to stop).
TEST_F(EndToEnd, TestEndsCleanlyOnAnInterrupt) {
  std::string cases;
  for (int k = 0; k < 40; ++k) {
    cases += "test \"forever " + std::to_string(k) +
             "\"\n  program BR al, 0\n  limit 100000000\n  expect R1 = 0\nend\n";
  }
  put("t.t", cases);
  put("mpgm.txt", read_file(isa / "mpgm.txt"));
  put("out.xml", "<old/>\n");
  const std::string out_path = (dir_ / "stdout").string(), err_path = (dir_ / "stderr").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(dir_.c_str()) != 0) _exit(127);
    execl(MPSIM_TEST_BINARY, "mpsim-test", "-j", "1", "--tap", "--junit", "out.xml", "t.t",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  const std::string err = read_file(dir_ / "stderr");
  EXPECT_NE(err.find("mpsim-test: interrupted by signal 15 after "), std::string::npos) << err;
  EXPECT_NE(err.find(" of 40 runs of a case; no report written\n"), std::string::npos) << err;
  EXPECT_EQ(read_file(dir_ / "stdout").substr(0, 25), "TAP version 13\nBail out! ");
  EXPECT_FALSE(fs::exists(dir_ / "out.xml"));
}

// A correct INC one clock faster fails only bundled cases of timing (INC's, and a whole
// program's that runs INC), and none with --no-clocks.
TEST_F(EndToEnd, TestTimingApart) {
  std::string source = read_file(isa / "isa.mc");
  const std::string inc = "xop 1:  p1 <- R[r1]\n        T <- p1 + 1\n";
  ASSERT_NE(source.find(inc), std::string::npos);
  source.replace(source.find(inc), inc.size(), "xop 1:  T <- R[r1] + 1\n");
  put("fast.mc", source);
  std::vector<std::string> args = {"-m", "fast.mc"};
  for (const auto& entry : fs::directory_iterator(isa / "tests"))
    args.push_back(entry.path().string());
  Result r = run(args, MPSIM_TEST_BINARY);
  EXPECT_EQ(r.status, 1);
  std::size_t of_inc = 0;
  for (std::size_t at = 0; (at = r.out.find(": FAIL fast.mc: ", at)) != std::string::npos; ++at) {
    const std::string name = r.out.substr(at + 16, r.out.find('\n', at) - at - 16);
    EXPECT_TRUE(name.ends_with(": its clocks")) << name;
    of_inc += name.starts_with("INC");
  }
  EXPECT_GT(of_inc, 0u);
  args.push_back("--no-clocks");
  EXPECT_EQ(run(args, MPSIM_TEST_BINARY).status, 0);

  // No free points: a case that checks only its clocks is not counted without them, and the
  // run says so once. One row that fetches forever earns nothing.
  put("one.mc", "fetch: Mar <- Pc; goto fetch\n");
  args[1] = "one.mc";
  args.insert(args.end(), {"--csv", "g.csv"});
  r = run(args, MPSIM_TEST_BINARY);
  EXPECT_EQ(r.status, 1);
  const std::string grades = read_file(dir_ / "g.csv");
  EXPECT_TRUE(grades.ends_with(",0,46,0.0\n")) << grades;
  const std::string note = "cases with nothing to check; not counted, as skipped\n";
  EXPECT_NE(r.err.find("mpsim-test: --no-clocks leaves 19 " + note), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(note), r.err.rfind(note));
  EXPECT_NE(r.out.find(", 19 skipped"), std::string::npos) << r.out;
}

// Submissions that are copies: of the same rows, or of the same rows placed elsewhere.
TEST_F(EndToEnd, TestFindsSimilarSubmissions) {
  const fs::path classroom = fs::path(MPSIM_SOURCE_DIR) / "examples" / "classroom";
  const std::string task = read_file(classroom / "task.mc");
  put("a.mc", task);
  put("b.mc", "# renamed, and a comment more\n" + task);
  std::string moved = task;
  const std::string inc = "xop 1:  p1 <- R[r1]\n        T <- p1 + 1\n";
  ASSERT_NE(moved.find(inc), std::string::npos);
  moved.replace(moved.find(inc), inc.size(),
                "xop 1:  p1 <- R[r1]; goto inc2\ninc2:   @30  T <- p1 + 1\n");
  put("c.mc", moved);
  put("d.mc", read_file(classroom / "submissions" / "ada.mc"));
  Result r = run({"-m", "a.mc", "-m", "b.mc", "-m", "c.mc", "-m", "d.mc", "--similar",
                  (classroom / "tests.t").string()},
                 MPSIM_TEST_BINARY);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.substr(r.out.find("similar submissions:")),
            "similar submissions:\n"
            "  the same rows in the same places: a.mc, b.mc\n"
            "  the same rows, placed elsewhere: a.mc, c.mc\n");
}

TEST_F(EndToEnd, TestCoverage) {
  put("mpgm.txt", read_file(isa / "mpgm.txt"));
  put("t.t", two_cases.substr(0, two_cases.find("test \"a loop")));
  Result r = run({"--coverage", "t.t"}, MPSIM_TEST_BINARY);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("coverage of mpgm.txt: 6 of 34 rows, 0 of 2 jump directions\n"
                       "  row 3 (line 5): no case runs it\n"),
            std::string::npos)
      << r.out;
}

// Suspects: the instructions whose rows the failing cases run and the passing ones do not.
// SUB with its operands reversed fails its case; ADD and INC pass theirs. SUB's rows are run
// by the failing case alone (1.00), the fetch's by all three (1 / sqrt(3)).
TEST_F(EndToEnd, SuspectsAreTheRowsThatOnlyFailingCasesRun) {
  std::string source = read_file(isa / "isa.mc");
  source.replace(source.find("xop 3:  T <- R[r1] - R[r2]"), 26, "xop 3:  T <- R[r2] - R[r1]");
  put("slip.mc", source);
  put("t.t",
      "test \"add\"\n  set R1 = 2, R2 = 3\n  program ADD R1, R2\n  run 1 instruction\n"
      "  expect R1 = 5\nend\n"
      "test \"sub\"\n  set R1 = 5, R2 = 3\n  program SUB R1, R2\n  run 1 instruction\n"
      "  expect R1 = 2\nend\n"
      "test \"inc\"\n  set R1 = 5\n  program INC R1\n  run 1 instruction\n  expect R1 = 6\nend\n");
  auto last_line = [](const std::string& out) {
    return out.substr(out.rfind('\n', out.size() - 2) + 1);
  };
  Result r = run({"--suspects", "-m", "slip.mc", "t.t"}, MPSIM_TEST_BINARY);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(last_line(r.out),
            "suspects in slip.mc: SUB (rows 19, 20) 1.00, fetch (rows 0, 1, 2) 0.58\n")
      << r.out;
  r = run({"--suspects", "--format=json", "-m", "slip.mc", "t.t"}, MPSIM_TEST_BINARY);
  EXPECT_EQ(last_line(r.out),
            "{\"version\":1,\"microprogram\":\"slip.mc\",\"suspects\":[{\"instruction\":\"SUB\","
            "\"rows\":[19,20],\"score\":1},{\"instruction\":\"fetch\",\"rows\":[0,1,2],"
            "\"score\":0.57735}]}\n")
      << r.out;
  // With a reference, the failing case counts only the rows of the instruction it departs
  // in: the fetch, which every case runs, is no longer suspect.
  r = run({"--suspects", "--reference", (isa / "isa.mc").string(), "-m", "slip.mc", "t.t"},
          MPSIM_TEST_BINARY);
  EXPECT_EQ(last_line(r.out), "suspects in slip.mc: SUB (rows 19, 20) 1.00\n") << r.out;
  // Without failing cases, and without the option, there are none.
  EXPECT_EQ(run({"-m", "slip.mc", "t.t"}, MPSIM_TEST_BINARY).out.find("suspects"),
            std::string::npos);
  put("isa.mc", read_file(isa / "isa.mc"));
  EXPECT_EQ(run({"--suspects", "-m", "isa.mc", "t.t"}, MPSIM_TEST_BINARY).out.find("suspects"),
            std::string::npos);
}

// With a reference, each failing case says where its run first departs from the reference's:
// the instruction, the row and clock that set what differs, and where the reference has that
// value. A register written in place of another, a write left out, a goto left out (SUB falls
// into CMP's row, whose flags are then the instruction's).
TEST_F(EndToEnd, AFailingCaseSaysWhereItDepartsFromTheReference) {
  const std::string source = read_file(isa / "isa.mc");
  put("t.t",
      "test \"add\"\n  set R1 = 2, R2 = 3\n  program ADD R1, R2\n  run 1 instruction\n"
      "  expect R1 = 5\nend\n"
      "test \"store\"\n  set R1 = 7\n  program STORE R1, 50\n  run 1 instruction\n"
      "  expect M[50] = 7\nend\n"
      "test \"sub\"\n  set R1 = 5, R2 = 3\n  program SUB R1, R2\n  run 1 instruction\n"
      "  expect R1 = 2, S = 0\nend\n");
  const struct {
    const char* fault;
    std::string before, after, departs;
  } faults[] = {
      {"a register written for another", "xop 5:  T <- R[r1] + R[r2]\n        R[r1] <- T",
       "xop 5:  T <- R[r1] + R[r2]\n        R[r2] <- T",
       "departs from the reference in ADD R1, R2 at Pc 0: after row 23 (clock 5) R2 is 5 where "
       "the reference has R1 = 5"},
      {"a write left out", "Mdr <- bus\n        write; goto fetch\n\n.instruction LDI",
       "Mdr <- bus\n        goto fetch\n\n.instruction LDI",
       "departs from the reference in STORE R1, 50 at Pc 0: M[50] is 0 (no row of it sets "
       "M[50]) where the reference has M[50] = 7"},
      {"a goto left out", "xop 3:  T <- R[r1] - R[r2]\n        R[r1] <- T; goto fetch",
       "xop 3:  T <- R[r1] - R[r2]\n        R[r1] <- T",
       "departs from the reference in SUB R1, R2 at Pc 0: after row 21 (clock 6) S is 1 where "
       "the reference has S = 0"},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.fault);
    std::string faulty = source;
    ASSERT_NE(faulty.find(f.before), std::string::npos);
    faulty.replace(faulty.find(f.before), f.before.size(), f.after);
    put("faulty.mc", faulty);
    Result r = run({"--reference", (isa / "isa.mc").string(), "-m", "faulty.mc", "t.t"},
                   MPSIM_TEST_BINARY);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\n  " + f.departs + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("departs", r.out.find("departs") + 1), std::string::npos)
        << "only the failing case departs:\n"
        << r.out;
  }
  Result r =
      run({"--format=json", "--reference", (isa / "isa.mc").string(), "-m", "faulty.mc", "t.t"},
          MPSIM_TEST_BINARY);
  EXPECT_NE(r.out.find("\"departs\":{\"instruction\":\"SUB R1, R2\",\"pc\":0,\"row\":21,"
                       "\"clock\":6,\"name\":\"S\",\"got\":\"1\",\"reference\":\"0\"}"),
            std::string::npos)
      << r.out;
  // A reference that cannot be used is a usage error, as a test file that cannot be read is.
  EXPECT_EQ(run({"--reference", "missing.mc", "-m", "faulty.mc", "t.t"}, MPSIM_TEST_BINARY).status,
            2);
}

TEST_F(EndToEnd, TestStatuses) {
  put("mpgm.txt", read_file(isa / "mpgm.txt"));
  put("bad.t", "test \"x\"\n  run 3 times\nend\n");
  Result r = run({"bad.t"}, MPSIM_TEST_BINARY);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(
      r.err,
      "bad.t:2:9: error: expected \"instructions\" or \"microsteps\"\n  run 3 times\n        ^\n");
  // Every fault of the file in one run, each caret under its word: a line it does not know,
  // and in the programs of two cases (the second written over two lines) a mnemonic.
  put("prog.t",
      "test \"x\"\n  program FROB R1\n  expct R1 = 0\nend\ntest \"y\"\n  program INC R1\n"
      "  set R1 = 1\n  program   SUBB R1, R2\nend\n");
  r = run({"prog.t"}, MPSIM_TEST_BINARY);
  EXPECT_EQ(r.status, 2);
  const std::regex message("(prog.t:[0-9:]+: error: .{18})[^\n]*\n[^\n]*\n( *\\^)\n");
  std::string carets;  // each message's start and its caret
  for (auto m = std::sregex_iterator(r.err.begin(), r.err.end(), message);
       m != std::sregex_iterator(); ++m)
    carets += (*m)[1].str() + "|" + (*m)[2].str() + "\n";
  EXPECT_EQ(carets,
            "prog.t:2:11: error: in the program: un|          ^\n"
            "prog.t:3:3: error: unknown line \"expc|  ^\n"
            "prog.t:8:13: error: in the program: un|            ^\n")
      << r.err;
  EXPECT_EQ(run({}, MPSIM_TEST_BINARY).status, 2);
  EXPECT_EQ(run({"-j", "0", "t.t"}, MPSIM_TEST_BINARY).status, 2);
  // A microprogram that cannot be read fails every case.
  put("t.t", two_cases.substr(0, two_cases.find("test \"a loop")));
  r = run({"-m", "missing.txt", "t.t"}, MPSIM_TEST_BINARY);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("missing.txt: there is no such file: none of its 1 cases ran\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "mpsim-test: missing.txt: there is no such file\n");
  // A source that does not assemble: its messages once, with the line and the caret.
  put("broken.mc", "fetch: Mar <- Pc\n  bus <- Pcc\n");
  r = run({"-m", "broken.mc", "t.t"}, MPSIM_TEST_BINARY);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err.substr(0, r.err.find('^') + 1),
      "mpsim-test: broken.mc: does not assemble\nbroken.mc:2:10: error: \"Pcc\" is not a source "
      "of the bus (did you mean \"Pc\"?)\n  bus <- Pcc\n         ^");
  EXPECT_NE(r.out.find("0 passed, 0 failed, 1 could not run\n"), std::string::npos) << r.out;
  // The bundled tests pass on the bundled instruction set, from its source too.
  std::vector<std::string> args = {"-m", (isa / "mpgm.txt").string(), "-m",
                                   (isa / "isa.mc").string()};
  for (const auto& entry : fs::directory_iterator(isa / "tests"))
    args.push_back(entry.path().string());
  r = run(args, MPSIM_TEST_BINARY);
  EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
}  // namespace mpsim::end_to_end
