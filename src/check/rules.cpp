#include "check/rules.hpp"

namespace mpsim {

const rule* find_rule(std::string_view name) {
  for (const rule& r : rules) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

}  // namespace mpsim
