// What a row of a control store does that is almost never meant: two values driven at once
// (the highest position wins), jumps that override each other, a next-address field that
// nothing reads, a jump or a step into a row that holds nothing, a step into the trap state.
// Made here once; the assembler reports them for a source and the checker for a control
// store file.
#pragma once

#include <string>
#include <vector>

#include "machine/machine.hpp"
#include "source/rules.hpp"

namespace mpsim {

struct row_finding {
  rule_id rule;
  std::string message;
  bool at_jump = false;     // about the jump's target, rather than the row as a whole
  bool about_flow = false;  // where the row goes: unsure while some jump target is unknown
};

// The findings of row `row` of `ms`; `rows_read` is the count of rows that the file supplied
// (34 for an assembled source), for saying "past the count".
std::vector<row_finding> row_findings(const char (&ms)[control_store_rows][row_positions], int row,
                                      int rows_read);

// "row 12, which holds nothing" / "row 12, which is past the count of 10 rows"
std::string row_that_holds_nothing(int row, int rows_read);

}  // namespace mpsim
