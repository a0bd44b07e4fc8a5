// What the machine silently resolves or discards in one row: two values driven at once (the
// highest position wins), jumps that override each other, a next-address field that nothing
// reads. The assembler warns about them and the checker reports them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "microcode/microcode.hpp"

namespace mpsim {

struct row_finding {
  std::string_view rule;  // "bus-sources", "jump-conflict", ...
  std::string message;
};

std::vector<row_finding> row_conflicts(position_mask m);

}  // namespace mpsim
