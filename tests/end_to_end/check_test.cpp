// mpsim-check as a user runs it: its lines, its JSON, its statuses and options.
#include "end_to_end/harness.hpp"

namespace mpsim::end_to_end {
namespace {

// A blank line among the rows, and a comment word that starts an address record.
const std::string faulty_mpgm = "4\n" + fetch + "\n";

TEST_F(EndToEnd, CheckFindsWhatTheMachineWouldSilentlyDo) {
  put("mpgm.txt", faulty_mpgm);
  put("in.obj", "i 7 8 1 0  #print\ni 7 8 0 0\nagain\n");
  Result r = run({}, MPSIM_CHECK_BINARY);
  EXPECT_EQ(r.out,
            "mpgm.txt:5:1: warning: a line of 0 characters among the rows: row 3 repeats row 2 "
            "[repeated-row]\n"
            "in.obj:3:1: warning: the word \"again\" starts an address record (a comment word? "
            "begin comments with '#') [tag-word]\n"
            "in.obj:3:1: error: the word \"again\" on line 3 starts an address record; the file "
            "ends before its address [load-error]\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

TEST_F(EndToEnd, CheckOptions) {
  put("mpgm.txt", "1\r\n" + row({6, 10, 27}));  // two bus sources, CR LF
  put("in.obj", "e");
  // Column 5 is the first position of the row, after four blanks. The --strict case reuses this
  // text: the first colon from index 11 on is at 12, and 10 further, at 22, " two sources" begins,
  // so only the severity word is exchanged.
  const std::string warning =
      "mpgm.txt:2:5: warning: two sources of the bus: bus <- Pc (6) loses to bus <- T (10) "
      "[bus-sources]\n";
  const struct {
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {{}, warning, 0},
      {{"."}, warning, 0},
      {{"--strict"}, "mpgm.txt:2:5: error:" + warning.substr(warning.find(':', 11) + 10), 1},
      {{"--no-bus-sources"}, "", 0},
      {{"--crlf", "--no-bus-sources"},
       "mpgm.txt: note: lines end in CR LF; they read like LF [crlf]\n",
       0},
      {{"--format=json"},
       "{\"version\":1,\"file\":\"mpgm.txt\",\"line\":2,\"column\":5,\"severity\":\"warning\","
       "\"rule\":\"bus-sources\",\"message\":\"two sources of the bus: bus <- Pc (6) loses to bus "
       "<- T (10)\"}\n",
       0},
      {{"mpgm.txt", "in.obj"}, warning, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no options" : c.args[0]);
    Result r = run(c.args, MPSIM_CHECK_BINARY);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
  }
  fs::create_directory(dir_ / "sub");
  put("sub/mpgm.txt", "x\n");
  Result r = run({"sub"}, MPSIM_CHECK_BINARY);
  EXPECT_EQ(r.out, "sub/mpgm.txt:1:1: error: the count line holds no row count [read-error]\n");
  EXPECT_EQ(r.status, 1);

  Result help = run({"--help"}, MPSIM_CHECK_BINARY);
  EXPECT_EQ(help.status, 0);
  for (const char* rule : {"count-mismatch", "stale-bus", "endless-loop", "tag-word", "timing"}) {
    // The newline and blanks around the name match a rule only as the first word of its own help
    // line, not where other text mentions it.
    EXPECT_NE(help.out.find("\n  " + std::string(rule) + " "), std::string::npos) << rule;
  }
  Result bad = run({"--bogus"}, MPSIM_CHECK_BINARY);
  EXPECT_EQ(bad.status, 2);
  // The 46 characters include the newline right after the closing quote, so --bogus must get no
  // suggestion, while --no-stale-bux, one letter off a real option, gets one.
  EXPECT_EQ(bad.err.substr(0, 46), "mpsim-check: unknown option or rule \"--bogus\"\n");
  Result slip = run({"--no-stale-bux"}, MPSIM_CHECK_BINARY);
  EXPECT_EQ(slip.status, 2);
  EXPECT_EQ(slip.err.substr(0, slip.err.find('\n')),
            "mpsim-check: unknown option or rule \"--no-stale-bux\" (did you mean "
            "\"--no-stale-bus\"?)");
}

}  // namespace
}  // namespace mpsim::end_to_end
