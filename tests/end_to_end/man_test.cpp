// The manual pages: clean for mandoc, and each program's --help names the options its page
// names.
#include <regex>
#include <set>
#include <sstream>

#include "end_to_end/harness.hpp"

namespace mpsim::end_to_end {
namespace {

const fs::path man = fs::path(MPSIM_SOURCE_DIR) / "man";

// The long options a text names: --listing, --format (from --format=json), --no (from
// --no-RULE).
std::set<std::string> long_options(std::string text) {
  text = std::regex_replace(text, std::regex("\\\\-"), "-");
  text = std::regex_replace(text, std::regex("\\\\f[BIR]"), "");
  std::set<std::string> options;
  const std::regex option("--([a-z][a-z-]*[a-z]|[a-z])");
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
    options.insert((*it)[1].str());
  }
  return options;
}

TEST_F(EndToEnd, HelpAndManualPagesNameTheSameOptions) {
  const struct {
    const char* page;
    const char* binary;
  } programs[] = {
      {"mpsim.1", MPSIM_BINARY},
      {"mpsim-debug.1", MPSIM_DEBUG_BINARY},
      {"mpsim-asm.1", MPSIM_ASM_BINARY},
      {"mpsim-test.1", MPSIM_TEST_BINARY},
      {"mpsim-check.1", MPSIM_CHECK_BINARY},
#ifdef MPSIM_EQUIV_BINARY
      {"mpsim-equiv.1", MPSIM_EQUIV_BINARY},
      {"mpsim-synth.1", MPSIM_SYNTH_BINARY},
#endif
#ifdef MPSIM_LSP_BINARY
      {"mpsim-lsp.1", MPSIM_LSP_BINARY},
#endif
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.page);
    Result help = run({"--help"}, p.binary);
    std::string usage = help.out.substr(0, help.out.find("Rules:"));  // not the rule names
    EXPECT_EQ(long_options(usage), long_options(read_file(man / p.page)));
  }
}

// Every program answers -h and --help on standard output with status 0, --version with its
// name, the package, the version, the copyright and the licence (mpsim-debug also says when
// the build left libedit out), and an unknown option with one line naming it and one
// pointing to --help, status 2 (mpsim reads no other command line: it runs as plainly).
TEST_F(EndToEnd, EveryProgramFollowsTheCommandLineConventions) {
  const struct {
    const char* name;
    const char* binary;
  } programs[] = {
      {"mpsim", MPSIM_BINARY},
      {"mpsim-debug", MPSIM_DEBUG_BINARY},
      {"mpsim-asm", MPSIM_ASM_BINARY},
      {"mpsim-test", MPSIM_TEST_BINARY},
      {"mpsim-check", MPSIM_CHECK_BINARY},
#ifdef MPSIM_EQUIV_BINARY
      {"mpsim-equiv", MPSIM_EQUIV_BINARY},
      {"mpsim-synth", MPSIM_SYNTH_BINARY},
#endif
#ifdef MPSIM_LSP_BINARY
      {"mpsim-lsp", MPSIM_LSP_BINARY},
#endif
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    for (const char* asked : {"--help", "-h"}) {
      Result help = run({asked}, p.binary);
      EXPECT_EQ(help.status, 0) << asked;
      EXPECT_EQ(help.out.rfind("usage: " + std::string(p.name), 0), 0u) << help.out;
      EXPECT_EQ(help.err, "");
    }
    Result version = run({"--version"}, p.binary);
    EXPECT_EQ(version.status, 0);
    std::string expected = std::string(p.name) + " (mpsim) " + MPSIM_VERSION;
#ifndef MPSIM_HAVE_LIBEDIT
    if (p.name == std::string("mpsim-debug")) expected += " (without libedit: no line editing)";
#endif
    EXPECT_EQ(version.out,
              expected +
                  "\nCopyright (c) 2026 the mpsim authors\n"
                  "MIT License: the file LICENSE, or <https://opensource.org/license/mit>\n");
    if (p.name == std::string("mpsim")) continue;
    for (const char* bogus : {"--bogus", "-Q"}) {
      Result bad = run({bogus, "x"}, p.binary);
      EXPECT_EQ(bad.status, 2) << bogus;
      EXPECT_EQ(bad.out, "");
      const bool rule = p.name == std::string("mpsim-check") && bogus[1] == '-';
      const std::string named = rule ? "unknown option or rule \"" : "unknown option \"";
      EXPECT_EQ(bad.err, std::string(p.name) + ": " + named + bogus + "\"\nTry '" + p.name +
                             " --help' for more information.\n");
    }
  }
}

// mpsim reads "--limit N" and "--limit=N" alike, and nothing else of its command line.
TEST_F(EndToEnd, MpsimTakesTheLimitInEitherSpelling) {
  put("mpgm.txt", read_file(fs::path(MPSIM_SOURCE_DIR) / "examples/fibonacci/mpgm.txt"));
  put("in.obj", read_file(fs::path(MPSIM_SOURCE_DIR) / "examples/fibonacci/in.obj"));
  const Result spaced = run({"--limit", "30"});
  const Result joined = run({"--limit=30"});
  EXPECT_EQ(spaced.status, 0);
  EXPECT_NE(spaced.out.find("stopped after 30 microsteps"), std::string::npos) << spaced.out;
  EXPECT_EQ(joined.out, spaced.out);
  EXPECT_EQ(joined.status, spaced.status);
  EXPECT_EQ(run({"--bogus"}).out, run({}).out);  // not read: the plain run
}

// "-" reads standard input where a program takes a file, its kind given by -x where the name
// cannot say it, and messages name it <stdin>.
TEST_F(EndToEnd, StandardInputIsAFileNamedDash) {
  const fs::path isa = fs::path(MPSIM_SOURCE_DIR) / "examples/isa";
  const std::string source = read_file(isa / "isa.mc"), store = read_file(isa / "mpgm.txt");
  const std::string fault = "fetch: Mar <- Pcc\n";
  put("isa.mc", source);
  const struct {
    const char* what;
    std::string in;
    const char* binary;
    std::vector<std::string> args;
    int status;
    std::string out, err_start;
  } cases[] = {
      {"a source assembled", source, MPSIM_ASM_BINARY, {"-x", "mc", "-"}, 0, store, ""},
      {"a store read back",
       store,
       MPSIM_ASM_BINARY,
       {"-d", "-x", "store", "-"},
       0,
       "# <stdin>, disassembled by mpsim-asm: 34 rows hold positions\n",
       ""},
      {"a fault at its place",
       fault,
       MPSIM_ASM_BINARY,
       {"-x", "mc", "-"},
       1,
       "",
       "<stdin>:1:15: error: no path from \"Pcc\" to \"Mar\""},
      {"no kind",
       source,
       MPSIM_ASM_BINARY,
       {"-"},
       2,
       "",
       "mpsim-asm: standard input (-) needs its kind: -x mc, s, store or obj\n"},
      {"a checked source",
       fault,
       MPSIM_CHECK_BINARY,
       {"-x", "mc", "-"},
       1,
       "<stdin>:1:15: error: no path from \"Pcc\" to \"Mar\" in one clock (did you mean "
       "\"Pc\"?) [assemble-error]\n",
       ""},
      {"a checked store", store, MPSIM_CHECK_BINARY, {"-x", "store", "-"}, 0, "", ""},
      {"check without a kind",
       store,
       MPSIM_CHECK_BINARY,
       {"-"},
       2,
       "",
       "mpsim-check: standard input (-) needs its kind"},
      {"a test file",
       inc_adds_one,
       MPSIM_TEST_BINARY,
       {"-m", "isa.mc", "-"},
       0,
       "microprogram tested: isa.mc\n1 passed, 0 failed\n",
       ""},
#ifdef MPSIM_EQUIV_BINARY
      {"a student proved", store, MPSIM_EQUIV_BINARY, {"-x", "store", "isa.mc", "-"}, 0, "", ""},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    input(c.in);
    const Result r = run(c.args, c.binary);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (std::string(c.what) == "a student proved") {
      EXPECT_NE(r.out.find("14 instructions: 14 equivalent"), std::string::npos) << r.out;
    } else if (std::string(c.what) == "a store read back") {
      EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
    } else {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start);
  }
}

// In each page, an option given with its two spellings (".BR \-j ", " \-\-jobs") begins a
// paragraph of its own (.TP, or .TQ): without one it runs into the paragraph before it.
TEST_F(EndToEnd, EveryOptionOfAManualPageIsAParagraph) {
  const std::regex spellings(R"(^\.BR \\-\S* ", " \\-\\-\S*( "[^"]*")?$)");
  for (const auto& entry : fs::directory_iterator(man)) {
    SCOPED_TRACE(entry.path().string());
    std::istringstream page(read_file(entry.path()));
    std::string line, before;
    for (int n = 1; std::getline(page, line); ++n, before = line) {
      if (std::regex_match(line, spellings)) {
        EXPECT_TRUE(before == ".TP" || before == ".TQ") << "line " << n << ": " << line;
      }
    }
  }
}

#ifdef MPSIM_MANDOC
TEST_F(EndToEnd, ManualPagesAreCleanForMandoc) {
  for (const auto& entry : fs::directory_iterator(man)) {
    SCOPED_TRACE(entry.path().string());
    Result r = run({"-Tlint", "-Wwarning", entry.path().string()}, MPSIM_MANDOC);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
}
#endif

}  // namespace
}  // namespace mpsim::end_to_end
