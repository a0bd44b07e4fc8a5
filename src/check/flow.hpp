// Where a microprogram goes: the rows as a graph of next microaddresses, and what can be said
// of it before it runs — rows never reached, loops without end, jumps into nothing, the clocks
// of each instruction.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.hpp"
#include "machine/positions.hpp"
#include "microcode/microcode.hpp"
#include "source/rules.hpp"

namespace mpsim {

// A finding about a row (0..33); the caller knows the row's line.
struct row_issue {
  int row;
  rule_id rule;
  std::string message;
};

// "3, 7 and 12"
std::string rows_list(const std::vector<int>& rows);

class control_flow {
 public:
  // `rows_read`: the rows that the control store file supplied (34 for an assembled source),
  // for saying "past the count".
  control_flow(const char (&ms)[control_store_rows][row_positions], int rows_read);

  bool empty(int row) const { return mask_[row] == 0; }
  // The next microaddresses of a row: 0..35; a decode gives every dispatch target.
  std::vector<int> successors(int row) const;
  bool decodes(int row) const { return has(mask_[row], 30); }

  // What the paths through the rows show: stale values, rows never reached, endless loops,
  // and with `entries_without_program` the dispatch entries that hold nothing. What each
  // row does by itself is row_findings'.
  std::vector<row_issue> issues(bool entries_without_program) const;

  // Clocks from the start of the fetch to the return to row 0, or to the end of the trap
  // state's clock, over every path of the conditional jumps. max -1: a loop makes it unbounded;
  // min -1: the instruction never gets back.
  struct clocks {
    int min, max;
    // "5", "4..5", "6..unbounded", "never back"
    std::string text() const {
      if (min < 0) return "never back";
      if (max == min) return std::to_string(min);
      return std::to_string(min) + ".." +
             (max < 0 ? std::string("unbounded") : std::to_string(max));
    }
  };
  clocks instruction_clocks(decode_slot e) const;

  // The rows that a walk from `start` passes before it reaches row 0, a decode or a trap state:
  // from a decode slot's row, the rows of its instruction; from row 0, the fetch.
  std::vector<bool> rows_from(int start) const;

 private:
  bool latched_on_every_path(int row, position_group group) const;
  void format_fields(std::vector<row_issue>& out) const;
  void loops(std::vector<row_issue>& out) const;

  position_mask mask_[control_store_rows];
  int rows_read_;
  bool reachable_[control_store_rows] = {};
};

}  // namespace mpsim
