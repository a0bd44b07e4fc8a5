// Which rows are at fault, from which rows the passing and the failing cases ran: each row's
// suspiciousness by the Ochiai coefficient, failed(row) / sqrt(failed * (failed(row) +
// passed(row))), grouped by the instruction whose rows they are.
#pragma once

#include <string>
#include <vector>

#include "testing/reports.hpp"

namespace mpsim {

// An instruction and its rows of the highest suspiciousness, which is its score.
struct suspect {
  std::string instruction;  // "SUB", "xop 3" where no source names it, or "fetch"
  std::vector<int> rows;
  double score;
};

// The instructions of microprogram `m` whose rows a failing case ran, best first; none where
// no case failed or the cases ran without coverage.
std::vector<suspect> suspects(const test_grid& grid, std::size_t m);

// "suspects in MICRO: SUB (rows 19, 20) 0.91, ADD (row 23) 0.40", a line for each
// microprogram with failing cases, its three best.
std::string suspects_report(const test_grid& grid);
// The same as JSON lines beside the cases' (one per microprogram with failing cases, all its
// suspects): {"version": 1, "microprogram", "suspects": [{"instruction", "rows", "score"}]}.
std::string suspects_json(const test_grid& grid);

}  // namespace mpsim
