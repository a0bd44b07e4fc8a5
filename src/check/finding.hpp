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
  int column = 1;  // from 1, where the line has a place that the finding is about
};

using findings = std::vector<finding>;

}  // namespace mpsim
