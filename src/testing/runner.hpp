// Running test cases: each case is a run of the machine in memory, on one microprogram.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/decode.hpp"
#include "machine/machine.hpp"
#include "program/instruction_set.hpp"
#include "source/diagnostics.hpp"
#include "testing/test_file.hpp"

namespace mpsim {

// A microprogram under test: its control store, decoded once for all its cases.
struct microprogram_under_test {
  std::string name;
  std::optional<std::string> error;  // it could not be read or assembled: every case fails
  char ms[control_store_rows][row_positions] = {};
  decoded_store store{};
  std::int64_t line_of_row[control_store_rows] = {};  // in its file, for coverage
};

// Reads a control store file, or assembles a microcode source (".mc").
microprogram_under_test load_microprogram(const std::string& path);

// Which rows the cases ran and which way each conditional jump went, as bit sets by row.
struct coverage {
  std::uint64_t rows = 0, jumped = 0, went_on = 0;
};

struct case_result {
  bool passed = false;
  std::vector<std::string> mismatches;  // "R1: expected 12 (0xc), got 5 (0x5)"
  std::string ending;                   // how and where the run ended
  coverage covered;
};

// Assembles or loads the program of every case into its image; errors go to `diagnostics`.
void prepare_cases(test_file& file, const instruction_set& isa, Diagnostics& diagnostics);

// Runs one case on one microprogram; with `cover`, one microstep at a time, recording rows and
// jumps.
case_result run_case(const microprogram_under_test& micro, const test_case& c, bool cover);

// The rows that hold a conditional jump (position 29, without 27 or 30).
std::uint64_t conditional_rows(const microprogram_under_test& micro);

}  // namespace mpsim
