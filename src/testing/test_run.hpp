// A run of test files against microprograms, as mpsim-test makes it: the test files read with
// their instruction sets, the microprogram chosen where none is named, and every case run on
// every microprogram on a pool of threads. Messages go to stderr under `program`'s name.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "source/source.hpp"
#include "testing/reports.hpp"
#include "testing/runner.hpp"
#include "testing/test_file.hpp"

namespace mpsim {

// The path of a test file's instruction set: `isa` (given on the command line), else the
// file's isa line, else "" for the bundled one.
std::string isa_path(const std::string& isa, const test_file& file);

// The instruction set files that the test files name, by path, each read once: a FIFO has no
// second reading, and a file changed meanwhile must not read two ways to one run.
using isa_files = std::map<std::string, Source>;

// Reads and prepares each test file, its cases' programs assembled by its instruction set
// (read into `read`); with `no_clocks`, without their expectations of clocks. Nothing, with
// the first reason in `why`, when a file cannot be read, its instruction set cannot be read or
// it is malformed.
std::optional<std::vector<test_file>> read_test_files(const std::vector<std::string>& paths,
                                                      const std::string& isa, bool no_clocks,
                                                      const char* program, isa_files& read,
                                                      std::string& why);

// The microprogram to test when none is named: the instruction set that the test files name
// (their cases are written for it), else "mpgm.txt"; `chosen_by` says which ("the isa line of
// t.t", "--isa", or ""). An error where the files name two.
struct chosen_microprogram {
  std::string path, chosen_by;
  std::optional<std::string> error;
};
chosen_microprogram microprogram_named_by(const std::vector<test_file>& files,
                                          const std::string& isa);

// "MICRO declares ADD as xop 5, the instruction set of t.t (isa.mc) as xop 6": each
// difference between the mnemonics of a .mc microprogram and a test file's instruction set,
// where the cases may be run against instructions they were not written for.
void warn_of_other_mnemonics(const std::vector<microprogram_under_test>& microprograms,
                             const std::vector<test_file>& files, const std::string& isa,
                             const isa_files& read, const char* program);

// Every microprogram of the grid against every case, on `jobs` threads (0: every core), each
// thread taking the next pair, each case recording what `record` asks for. An interrupt stops
// the taking: the pairs run are counted in the return value.
std::size_t run_grid(test_grid& grid, recording record, unsigned jobs);

}  // namespace mpsim
