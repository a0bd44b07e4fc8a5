// What a test run reports: for a person, for TAP and JUnit readers, a grading table, and the
// rows and jumps that the cases leave untested.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "testing/runner.hpp"

namespace mpsim {

// How a case came out: a todo case that fails is `todo`, not `failed`; `error`: it could not
// run (its microprogram could not be read).
enum class outcome { passed, failed, error, skipped, todo };
outcome outcome_of(const test_case& c, const case_result& r);
// "passed", "failed", "error", "skipped", "todo", as the reports name them.
const char* outcome_name(outcome o);

// Every case of every test file against every microprogram.
struct test_grid {
  std::vector<microprogram_under_test> microprograms;
  std::vector<std::pair<const test_file*, const test_case*>> cases;
  std::vector<std::vector<case_result>> results;  // [microprogram][case]
  // Where the microprogram came from when no -m named it: "the isa line of t.t", or "".
  std::string chosen_by;
  // A reference to run each failing case on too, with the instruction set that names its
  // instructions: where the run first departs from it (case_result::departs).
  std::optional<microprogram_under_test> reference;
  std::optional<instruction_set> reference_isa;
  int count(outcome o) const;
  // What fails the run: failed cases and cases that could not run.
  int failed() const { return count(outcome::failed) + count(outcome::error); }
};

// "t.t:3": the case's file and line.
std::string case_place(const test_grid& g, std::size_t c);

// "microprogram tested: isa.mc (the isa line of t.t)", the first line of the text and TAP
// reports: which microprogram the cases ran against.
std::string tested_line(const test_grid& grid);
// "FILE:LINE: FAIL MICROPROGRAM: NAME" and the mismatches for each failing case, then the
// counts.
std::string human_report(const test_grid& grid);
// "N passed, N failed", and the cases that could not run, were skipped or are to do.
std::string counts_line(const test_grid& grid);
// TAP version 13: a test point per case and microprogram, YAML diagnostics for a failure,
// SKIP and TODO directives.
std::string tap_report(const test_grid& grid);
// JUnit XML: a test suite per microprogram and test file; `timestamp` is when the run began.
std::string junit_report(const test_grid& grid, const std::string& timestamp);
// Per microprogram: the rows that no case ran and the jumps that went only one way.
std::string coverage_report(const test_grid& grid);
// The same as an lcov tracefile, for genhtml and coverage services: a record per
// microprogram, its rows' lines with their counts of microsteps, and a branch pair for each
// conditional jump.
std::string lcov_report(const test_grid& grid);

}  // namespace mpsim
