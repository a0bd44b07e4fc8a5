/*
 * Finds a rule by exact name, null when none matches, and turns a level into its word.
 */
#include "check/rules.hpp"

namespace mpsim {

const rule* find_rule(std::string_view name) {
  for (const rule& r : rules) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

const char* level_name(finding_level l) {
  return l == finding_level::error ? "error" : l == finding_level::warning ? "warning" : "note";
}

}  // namespace mpsim
