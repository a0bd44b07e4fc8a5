// What a test run reports: for a person, for TAP and JUnit readers, a grading table, and the
// rows and jumps that the cases leave untested.
#pragma once

#include <string>
#include <vector>

#include "testing/runner.hpp"

namespace mpsim {

// Every case of every test file against every microprogram.
struct test_grid {
  std::vector<microprogram_under_test> microprograms;
  std::vector<const test_file*> files;
  std::vector<std::pair<const test_file*, const test_case*>> cases;
  std::vector<std::vector<case_result>> results;  // [microprogram][case]
  // Where the microprogram came from when no -m named it: "the isa line of t.t", or "".
  std::string chosen_by;
  int failed() const;
  int passed() const;
};

// "microprogram tested: isa.mc (the isa line of t.t)", the first line of the text and TAP
// reports: which microprogram the cases ran against.
std::string tested_line(const test_grid& grid);
// A line and the mismatches for each failing case, then "N passed, N failed".
std::string human_report(const test_grid& grid);
std::string tap_report(const test_grid& grid);
std::string junit_report(const test_grid& grid);
// One row per microprogram, one column per case (1 passed, 0 failed), then the totals.
std::string csv_report(const test_grid& grid);
// Per microprogram: the rows that no case ran and the jumps that went only one way.
std::string coverage_report(const test_grid& grid);

}  // namespace mpsim
