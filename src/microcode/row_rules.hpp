// What a row of a control store does that is almost never meant: two values driven at once
// (the highest position wins), jumps that override each other, a next-address field that
// nothing reads, a jump or a step into a row that holds nothing or into the entry of an
// instruction, a step into the trap state.
// Made here once; the assembler reports them for a source and the checker for a control
// store file.
#pragma once

#include <string>
#include <vector>

#include "control/decode.hpp"
#include "machine/machine.hpp"
#include "source/rules.hpp"

namespace mpsim {

struct row_finding {
  rule_id rule;
  std::string message;
  bool at_jump = false;     // about the jump's target, rather than the row as a whole
  bool about_flow = false;  // where the row goes: unsure while some jump target is unknown
};

// Where a source says which instructions there are: for each decode slot, by its index,
// whether an instruction begins at its row (an entry label), and its mnemonic if it has one.
struct instruction_entries {
  bool begins[decode_slot_count] = {};
  std::string mnemonic[decode_slot_count];
};

// The findings of row `row` of `ms`; `rows_read` is the count of rows that the file supplied
// (34 for an assembled source), for saying "past the count". Without `entries` (a control
// store file) an instruction begins at every decode slot's row.
std::vector<row_finding> row_findings(const char (&ms)[control_store_rows][row_positions], int row,
                                      int rows_read, const instruction_entries* entries = nullptr);

// "row 12, which holds nothing" / "row 12, which is past the count of 10 rows"
std::string row_that_holds_nothing(int row, int rows_read);

}  // namespace mpsim
