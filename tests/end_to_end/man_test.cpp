// The manual pages: clean for mandoc, and each program's --help names the options its page
// names.
#include <regex>
#include <set>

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

// Every program answers --help on standard output and --version with its name and the
// version; mpsim-debug also says when the build left libedit out.
TEST_F(EndToEnd, EveryProgramAnswersHelpAndVersion) {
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
#endif
#ifdef MPSIM_LSP_BINARY
      {"mpsim-lsp", MPSIM_LSP_BINARY},
#endif
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    Result help = run({"--help"}, p.binary);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: " + std::string(p.name), 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    Result version = run({"--version"}, p.binary);
    EXPECT_EQ(version.status, 0);
    std::string expected = std::string(p.name) + " " + MPSIM_VERSION;
#ifndef MPSIM_HAVE_LIBEDIT
    if (p.name == std::string("mpsim-debug")) expected += " (without libedit: no line editing)";
#endif
    EXPECT_EQ(version.out, expected + "\n");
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
