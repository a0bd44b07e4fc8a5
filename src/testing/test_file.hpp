// Unit tests for microcode: a test file holds cases, each a machine state to start from, a
// program, what to run, and what must hold afterwards.
//
//   # comment
//   isa "isa.mc"                  # the mnemonics of `program` lines (else the bundled set)
//   test "ADD adds R2 to R1"
//     set R1 = 5, R2 = 7, Z = 1   # R0..R7 Pc Ir Mar Mdr T Z S M[ADDR] mpc
//     program ADD R1, R2          # a line of the program in mnemonics; or `records i 7 5 1 2`
//     run 1 instruction           # run to end | N instructions | N microsteps | to row N
//     limit 1000                  # microsteps at most (default 1000000)
//     expect R1 = 12, Z = 0       # and: clocks = 5, instructions = 1..2, end = stop,
//     expect output "42"          #      mpc = 0; each output line in order
//     expect unchanged            # what no expect names keeps its value: the registers, T,
//                                 # the flags and memory (or only these: R3, M[7])
//     todo "DOUBLE is not written yet"   # runs, but a failure does not fail the run
//     skip "needs the trap rows"         # or: not run at all
//     points 3                    # what it is worth in a grade (default 1)
//     hidden                      # a student's feedback says only whether it passed
//   end
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.hpp"
#include "machine/state_names.hpp"
#include "source/diagnostics.hpp"
#include "source/source.hpp"

namespace mpsim {

struct state_value {
  state_name name;
  word value;
};

// A number, or a range of numbers, that a count must be.
struct count_range {
  std::int64_t least, most;
};

enum class run_until { end, instructions, microsteps, row };
enum class run_ending { stop, undef, done, none };  // none: not checked

struct test_case {
  std::string name;
  int line = 0;
  std::vector<state_value> set;
  std::string program;  // source in mnemonics
  std::string records;  // or object program records
  // Where each line of the program or the records stands in the test file: its line and the
  // column of its first character, so that a message points into the test file.
  struct place {
    int line, column;
  };
  std::vector<place> program_places;
  run_until until = run_until::end;
  std::int64_t count = 0;  // instructions, microsteps, or the row
  std::int64_t limit = 1'000'000;
  std::vector<state_value> expect;
  std::optional<count_range> clocks, instructions;
  run_ending ending = run_ending::none;
  std::vector<std::string> output;
  bool check_output = false;
  bool others_unchanged = false;          // registers, T, flags and memory not named keep theirs
  std::vector<state_name> unchanged;      // these keep their values
  std::optional<std::string> skip, todo;  // the reason, as the test file gives it
  int points = 1;                         // what passing it is worth in a grade
  bool hidden =
      false;  // its details are the teacher's: a student's feedback says only that it failed
  // The memory, dump request and trace flag that the program loads, filled by the runner's
  // preparation.
  Machine image{};
};

struct test_file {
  std::string name;
  std::optional<std::string> isa;  // as `isa "..."` names it
  int isa_line = 0;
  std::vector<test_case> cases;
};

// Whether a case checks anything after its run: a value, a count, the ending, the output or
// what must keep its value. One that checks nothing would pass on any microprogram.
inline bool checks_something(const test_case& c) {
  return !c.expect.empty() || c.clocks || c.instructions || c.ending != run_ending::none ||
         c.check_output || c.others_unchanged || !c.unchanged.empty();
}

// Reads a test file; errors go to `diagnostics`.
test_file parse_test_file(const Source& source, Diagnostics& diagnostics);

}  // namespace mpsim
