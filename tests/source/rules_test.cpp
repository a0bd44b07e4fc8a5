// The level a finding is reported at: the rule's own, what a command line changes, --strict;
// and a source's messages take it too.
#include "source/rules.hpp"

#include <gtest/gtest.h>

#include "source/diagnostics.hpp"

namespace mpsim {
namespace {

TEST(Rules, TheLevelInForce) {
  const std::vector<level_change> none;
  const std::vector<level_change> changed = {{rule_id::stale_bus, finding_level::off},
                                             {rule_id::crlf, finding_level::note},
                                             {rule_id::stale_bus, finding_level::error}};
  const struct {
    rule_id rule;
    const std::vector<level_change>& changes;
    bool strict;
    finding_level level;
  } cases[] = {
      {rule_id::stale_bus, none, false, finding_level::warning},
      {rule_id::crlf, none, false, finding_level::off},
      {rule_id::endless_loop, none, false, finding_level::error},
      {rule_id::stale_bus, none, true, finding_level::error},
      {rule_id::crlf, changed, true, finding_level::note},  // strict makes only warnings errors
      {rule_id::stale_bus, changed, false, finding_level::error},  // the last change wins
      {rule_id::crlf, none, true, finding_level::off},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rule_name(c.rule)) + (c.strict ? " strict" : ""));
    EXPECT_EQ(level_in_force(c.rule, c.changes, c.strict), c.level);
  }
}

// The assembler's findings about rows go through Diagnostics::finding: a rule that is off
// keeps nothing, and an error-level rule is an error.
TEST(Rules, ASourceFindingTakesItsRulesLevel) {
  Diagnostics d;
  d.finding(rule_id::crlf, 1, 1, "off");
  EXPECT_TRUE(d.all().empty());
  d.finding(rule_id::stale_bus, 2, 1, "a warning");
  d.finding(rule_id::endless_loop, 3, 1, "an error");
  ASSERT_EQ(d.all().size(), 2u);
  EXPECT_EQ(d.all()[0].level, finding_level::warning);
  EXPECT_EQ(d.all()[1].level, finding_level::error);
  EXPECT_EQ(d.all()[1].rule, rule_id::endless_loop);
  EXPECT_TRUE(d.has_errors());
}

}  // namespace
}  // namespace mpsim
