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
      {"mpsim-debug.1", MPSIM_DEBUG_BINARY},
      {"mpsim-asm.1", MPSIM_ASM_BINARY},
      {"mpsim-test.1", MPSIM_TEST_BINARY},
#ifdef MPSIM_CHECK_BINARY
      {"mpsim-check.1", MPSIM_CHECK_BINARY},
#endif
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.page);
    Result help = run({"--help"}, p.binary);
    std::string usage = help.out.substr(0, help.out.find("Rules:"));  // not the rule names
    EXPECT_EQ(long_options(usage), long_options(read_file(man / p.page)));
  }
  // mpsim takes no options, and its page names none.
  EXPECT_EQ(long_options(read_file(man / "mpsim.1")), std::set<std::string>{});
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
