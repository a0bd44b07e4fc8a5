// One thing the checker found: where it is, which rule found it, what it means.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "source/rules.hpp"

namespace mpsim {

struct finding {
  std::string file;
  std::int64_t line;  // 0: the file as a whole
  rule_id rule;
  std::string message;
};

using findings = std::vector<finding>;

}  // namespace mpsim
