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
  return l == finding_level::error ? "error" : l == finding_level::warning ? "warning" : "note";
}

}  // namespace mpsim
