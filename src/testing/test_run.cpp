/*
 * Reads test files and runs their cases against microprograms. read_test_files parses each file,
 * loads its instruction set and has its cases prepared; run_grid runs each pair of microprogram
 * and case on a pool of threads and stores the results in the grid. isa_path decides everywhere
 * which instruction set a file means. The isa_files map is filled by read_test_files and only
 * looked up by warn_of_other_mnemonics, so the reading must come first.
 */
#include "testing/test_run.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "io/interrupt.hpp"
#include "microcode/assembler.hpp"
#include "program/instruction_set.hpp"
#include "testing/departure.hpp"
#include "testing/runner.hpp"

namespace mpsim {

namespace {

// Both the skip reason and the mark by which read_test_files counts the cases it left out, so the
// two uses must share one text.
constexpr const char* nothing_without_clocks = "nothing left to check without its clocks";

// The instruction set of a test file's programs, by isa_path.
std::optional<instruction_set> isa_for(const std::string& isa, const test_file& file,
                                       const char* program, isa_files& read) {
  const std::string path = isa_path(isa, file);
  if (path.empty()) return load_instruction_set("", program);
  std::error_code ec;
  // Compares the files themselves, so another spelling of the same path is caught too. On an
  // error, such as a missing file, it gives false and read_source below reports the failure.
  if (std::filesystem::equivalent(path, file.name, ec)) {
    std::fprintf(stderr, "%s: %s: the test file names itself as its instruction set\n", program,
                 file.name.c_str());
    return std::nullopt;
  }
  // Only the text is kept: the set is built from it anew for each test file. A failed read is not
  // stored, so each file that names the path reports it.
  auto at = read.find(path);
  if (at == read.end()) {
    std::string error;
    std::optional<Source> source = read_source(path, error);
    if (!source) {
      std::fprintf(stderr, "%s: %s: %s\n", program, path.c_str(), error.c_str());
      return std::nullopt;
    }
    at = read.emplace(path, std::move(*source)).first;
  }
  return load_instruction_set(at->second);
}

}  // namespace

std::string isa_path(const std::string& isa, const test_file& file) {
  if (!isa.empty()) return isa;
  if (!file.isa) return "";
  // The isa line is relative to the test file: "../isa.mc" in tests/t.t gives "isa.mc". The path
  // is normalized as text, without touching the disk, so files in different directories can arrive
  // at the same key.
  return (std::filesystem::path(file.name).parent_path() / *file.isa).lexically_normal().string();
}

std::optional<std::vector<test_file>> read_test_files(const std::vector<std::string>& paths,
                                                      const std::string& isa, bool no_clocks,
                                                      const char* program, isa_files& read,
                                                      std::string& why) {
  std::vector<test_file> files;
  files.reserve(paths.size());
  bool malformed = false;
  for (const std::string& path : paths) {
    std::string error;
    std::optional<Source> source = read_source(path, error);
    if (!source) {
      std::fprintf(stderr, "%s: %s: %s\n", program, path.c_str(), error.c_str());
      // Only the first failure sets why; the loop goes on so that the faults of the remaining
      // files are printed as well.
      if (!malformed) why = path + ": " + error;
      malformed = true;
      continue;
    }
    Diagnostics d;
    files.push_back(parse_test_file(*source, d));
    if (no_clocks) {
      // A case that checked only its clocks has nothing left: it is not counted, as a skipped
      // case is not, rather than passing on any microprogram.
      for (test_case& c : files.back().cases) {
        if (!c.clocks) continue;
        c.clocks.reset();
        // Asked after the clocks are gone: a case that also expects R1 = 12 still runs, and one
        // already skipped keeps its own reason.
        if (!checks_something(c) && !c.skip) c.skip = nothing_without_clocks;
      }
    }
    // The programs of the cases are assembled whatever else is wrong: every fault of the file
    // is told in one run.
    std::optional<instruction_set> set = isa_for(isa, files.back(), program, read);
    if (!set) {
      // The parser's errors are printed here because the continue passes over the print below.
      d.print(stderr, *source);
      if (!malformed) why = path + ": its instruction set cannot be read";
      malformed = true;
      continue;
    }
    // Adds its errors to the same d, so it has to come before the print and the has_errors test.
    prepare_cases(files.back(), *set, d);
    d.print(stderr, *source);
    if (d.has_errors() && !malformed) why = path + ": malformed (the errors are on stderr)";
    malformed = malformed || d.has_errors();
  }
  if (malformed) return std::nullopt;
  if (no_clocks) {
    int left_out = 0;
    for (const test_file& f : files) {
      for (const test_case& c : f.cases) left_out += c.skip && *c.skip == nothing_without_clocks;
    }
    if (left_out > 0) {
      std::fprintf(stderr,
                   "%s: --no-clocks leaves %d case%s with nothing to check; not counted, as "
                   "skipped\n",
                   program, left_out, left_out == 1 ? "" : "s");
    }
  }
  return files;
}

chosen_microprogram microprogram_named_by(const std::vector<test_file>& files,
                                          const std::string& isa) {
  chosen_microprogram chosen;
  for (const test_file& f : files) {
    const std::string path = isa_path(isa, f);
    // A file that uses the bundled set neither chooses a microprogram nor conflicts with one. With
    // `isa` given all paths are equal, so the error below cannot arise.
    if (path.empty() || path == chosen.path) continue;
    if (!chosen.path.empty()) {
      chosen.error = "the test files name two instruction sets, " + chosen.path + " and " + path +
                     ": give the microprogram to test with -m";
      return chosen;
    }
    chosen.path = path;
    chosen.chosen_by = isa.empty() ? "the isa line of " + f.name : "--isa";
  }
  // chosen_by stays empty here, which tells the fallback from a named choice.
  if (chosen.path.empty()) chosen.path = "mpgm.txt";
  return chosen;
}

void warn_of_other_mnemonics(const std::vector<microprogram_under_test>& microprograms,
                             const std::vector<test_file>& files, const std::string& isa,
                             const isa_files& read, const char* program) {
  for (const microprogram_under_test& micro : microprograms) {
    if (!micro.declared) continue;  // a control store file names no instructions; or it fails
    std::vector<std::string> compared;
    for (const test_file& f : files) {
      const std::string path = isa_path(isa, f);
      // Each set is compared once for a microprogram, under the name of the first test file that
      // uses it, and never with the microprogram's own file.
      if (path == micro.name || std::find(compared.begin(), compared.end(), path) != compared.end())
        continue;
      compared.push_back(path);
      const auto source = read.find(path);
      // Takes the text from what was already read, not from the disk; a path that is not in the
      // map is passed over.
      std::optional<instruction_set> theirs = path.empty() ? load_instruction_set("", program)
                                              : source != read.end()
                                                  ? load_instruction_set(source->second)
                                                  : std::nullopt;
      if (!theirs) continue;
      const std::string whose = "the instruction set of " + f.name + " (" + theirs->name + ")";
      // Goes one way only: a mnemonic that the microprogram alone declares brings no warning.
      for (const instruction_form& t : theirs->forms) {
        const instruction_form* m = micro.declared->find(t.mnemonic);
        if (m == nullptr) {
          std::fprintf(stderr, "%s: warning: %s declares no %s, which %s declares as %s\n", program,
                       micro.name.c_str(), t.mnemonic.c_str(), whose.c_str(),
                       t.slot_text().c_str());
        } else if (m->slot_text() != t.slot_text()) {
          std::fprintf(stderr, "%s: warning: %s declares %s as %s, %s as %s\n", program,
                       micro.name.c_str(), t.mnemonic.c_str(), m->slot_text().c_str(),
                       whose.c_str(), t.slot_text().c_str());
        }
      }
    }
  }
}

std::size_t run_grid(test_grid& grid, recording record, unsigned jobs) {
  // Sized before any thread starts. Each pair has its own element and the vectors do not grow, so
  // the workers write without a lock.
  grid.results.assign(grid.microprograms.size(), std::vector<case_result>(grid.cases.size()));
  const std::size_t work = grid.microprograms.size() * grid.cases.size();
  std::atomic<std::size_t> next{0}, done{0};
  auto worker = [&] {
    // The interrupt is checked before a pair is taken, so a pair once begun is finished. done
    // rises after the body, and so counts finished pairs, not taken ones.
    for (std::size_t k; interrupt_signal() == 0 && (k = next++) < work; ++done) {
      // With 3 cases, k = 7 is microprogram 2, case 1. With no cases work is 0 and the division is
      // not reached.
      const std::size_t m = k / grid.cases.size(), c = k % grid.cases.size();
      const auto start = std::chrono::steady_clock::now();
      case_result& r = grid.results[m][c];
      r = run_case(grid.microprograms[m], *grid.cases[c].second, record);
      // Only a failed case is compared with the reference, and the time spent on that is part of
      // its seconds. reference_isa must be set wherever reference is.
      if (grid.reference && outcome_of(*grid.cases[c].second, r) == outcome::failed) {
        r.departs = first_departure(grid.microprograms[m], *grid.reference, *grid.cases[c].second,
                                    *grid.reference_isa);
      }
      grid.results[m][c].seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  };
  const unsigned threads_wanted = jobs ? jobs : std::thread::hardware_concurrency();
  // No more threads than pairs: 8 jobs for 3 pairs make 3. At least 1 covers
  // hardware_concurrency() returning 0.
  const unsigned count = std::max(
      1u,
      std::min<unsigned>(threads_wanted, static_cast<unsigned>(std::max<std::size_t>(work, 1))));
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread works too: a count of 4 starts 3 threads.
  for (unsigned t = 1; t < count; ++t) threads.emplace_back(worker);
  worker();
  // The workers hold references to locals of this function, so all must end before it returns.
  for (std::thread& t : threads) t.join();
  // Less than the number of pairs after an interrupt; the results of pairs not run keep their
  // default values.
  return done;
}

}  // namespace mpsim
