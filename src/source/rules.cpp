/*
 * Lookups over the constant rules table: a name is found by linear search, while an identifier is
 * used straight as an index, which the compile-time check below keeps valid.
 */
#include "source/rules.hpp"

namespace mpsim {

static_assert(
    [] {
      for (int i = 0; i < static_cast<int>(std::size(rules)); ++i) {
        if (static_cast<int>(rules[i].id) != i) return false;
      }
      return true;
    }(),
    "the rules table is in the order of rule_id");

std::vector<std::string_view> rule_names() {
  std::vector<std::string_view> names;
  for (const rule& r : rules) names.push_back(r.name);
  return names;
}

std::optional<rule_id> find_rule(std::string_view name) {
  for (const rule& r : rules) {
    if (r.name == name) return r.id;
  }
  return std::nullopt;
}

const char* level_name(finding_level l) {
  switch (l) {
    case finding_level::off: return "off";
    case finding_level::note: return "note";
    case finding_level::warning: return "warning";
    case finding_level::error: return "error";
  }
  return "";
}

// The last change that names the rule wins over the table. Strictness comes after the changes, so
// a rule set to warning by a change also becomes an error, while off and note stay.
finding_level level_in_force(rule_id rule, const std::vector<level_change>& changes, bool strict) {
  finding_level level = rule_of(rule).level;
  for (const level_change& c : changes) {
    if (c.rule == rule) level = c.level;
  }
  return strict && level == finding_level::warning ? finding_level::error : level;
}

}  // namespace mpsim
