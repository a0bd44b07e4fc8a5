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

// What a submission is, before any case runs: `ok`, or why none can run.
enum class standing { ok, missing, not_a_file, empty, does_not_assemble, not_a_microprogram };
// "ok", "missing", "not a file", "empty", "does not assemble", "not a microprogram"
const char* standing_text(standing s);

// A microprogram under test: its control store, decoded once for all its cases.
struct microprogram_under_test {
  std::string name;
  standing stands = standing::ok;
  std::optional<std::string> error;  // it could not be read or assembled: every case fails
  std::string messages;              // the assembler's messages, with their lines and carets
  char ms[control_store_rows][row_positions] = {};
  decoded_store store{};
  std::int64_t line_of_row[control_store_rows] = {};  // in its file, for coverage
  // What a source declares of its instructions, from the same read as its rows: a file is
  // read once (a FIFO can be read only once, and a file may change in between).
  std::optional<instruction_set> declared;
};

// "12 (0xc)": a word as a case's mismatches give it, in decimal and hex.
std::string word_text(word v);

// Reads a control store file, or assembles a microcode source. A file that is neither a
// source nor a control store that the machine reads is not a microprogram.
microprogram_under_test load_microprogram(const std::string& path);
// The same of a file already read: a .mc source, or a control store file.
microprogram_under_test load_microprogram(const Source& file, bool is_source);

// How often a case ran each row, and how often each conditional jump went each way: by row,
// empty where coverage was not asked for.
struct coverage {
  std::vector<std::uint64_t> runs, jumped, went_on;
  void add(const coverage& other);  // counts summed; sized as needed
};

// What a case found different from what it expects: "R1", "12 (0xc)", "5 (0x5)"; or, with
// nothing to set side by side, only `what` ("did not finish: ...").
struct mismatch {
  std::string what, expected, got;
  // "R1: expected 12 (0xc), got 5 (0x5)"
  std::string text() const {
    return expected.empty() ? what : what + ": expected " + expected + ", got " + got;
  }
};

// Where a case's run first departs from a reference microprogram's (testing/departure.hpp):
// the instruction, and in it the row and clock that set what differs.
struct departure {
  std::string instruction;      // "ADD R1, R2"
  word ir = 0;                  // its word
  word pc = 0;                  // where it began
  int row = -1;                 // the row whose microstep set `name` last in it, -1: none did
  std::int64_t clock = -1;      // that microstep
  std::string name;             // "R2", "Z", "M[7]", "the output", "the end"
  std::string got, reference;   // the values of `name`, as text
  std::string reference_holds;  // "R1 = 12": where the reference has this run's value, if it does
  // "departs from the reference in ADD R1, R2 at Pc 5: after row 23 (clock 41) R2 is 12 where
  // the reference has R1 = 12"
  std::string text() const;
};

struct case_result {
  bool passed = false;
  bool skipped = false;              // the case says skip: not run
  std::optional<std::string> error;  // the case could not run (its microprogram): why
  std::vector<mismatch> mismatches;
  std::string ending;  // how and where the run ended
  std::int64_t clocks = 0;
  double seconds = 0;  // the time the run took
  coverage covered;
  std::optional<departure> departs;  // where a reference was given and the case failed
};

// Assembles or loads the program of every case into its image; errors go to `diagnostics`.
void prepare_cases(test_file& file, const instruction_set& isa, Diagnostics& diagnostics);

// The machine that case `c` starts from on `micro`: its program's memory, what it sets, the
// rows.
void start_case(Machine& m, const microprogram_under_test& micro, const test_case& c);

// What a case's run records of the rows: nothing; which rows it ran (each counted once, by
// a stop before every row not run yet, so that the run goes at full speed once all are); or,
// one microstep at a time, how often it ran each row and which way each conditional jump went.
enum class recording { none, rows_run, counts };

// Runs one case on one microprogram, recording what `record` asks for.
case_result run_case(const microprogram_under_test& micro, const test_case& c,
                     recording record = recording::none);

// The rows that hold a conditional jump (position 29, without 27 or 30).
std::uint64_t conditional_rows(const microprogram_under_test& micro);

}  // namespace mpsim
