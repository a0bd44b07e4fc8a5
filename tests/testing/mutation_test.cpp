// The bundled tests guard the bundled instruction set: any single changed position in a used
// row that changes what some program computes (its output, registers, memory, flags or
// clocks) fails at least one case; so does each fault that students make in the source, while
// designs that differ from the bundled one but compute the same pass every case.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "control/microstep.hpp"
#include "io/object_file.hpp"
#include "machine/instruction_word.hpp"
#include "microcode/assembler.hpp"
#include "program/program_support.hpp"
#include "test_support.hpp"
#include "testing/runner.hpp"

namespace mpsim {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// Programs that tell microprograms apart: the examples, and random sequences of the bundled
// instructions over random registers and data.
std::vector<Machine> detectors() {
  std::vector<std::string> programs;
  for (const char* name : {"countdown", "fibonacci", "multiply", "sum", "undefined"}) {
    programs.push_back(
        read_file((fs::path(MPSIM_SOURCE_DIR) / "examples" / name / "in.obj").string()));
  }
  testing::Random rnd(7);
  const char* forms[] = {"LOAD R%d, %d", "STORE R%d, %d", "LDI R%d, %d",  "BR %s, %d",
                         "MOV R%d, R%d", "INC R%d",       "STX R%d, R%d", "SUB R%d, R%d",
                         "CMP R%d, R%d", "ADD R%d, R%d",  "TST R%d",      "LDX R%d, R%d, %d",
                         "PRINT"};
  for (int p = 0; p < 60; ++p) {
    std::string source;
    for (int i = 0; i < 12; ++i) {
      const int f = rnd.below(13);
      char line[64];
      const int a = rnd.below(8), b = f == 0 || f == 1 ? 40 + rnd.below(8)
                                      : f == 2         ? rnd.below(1024)
                                                       : rnd.below(8);
      if (f == 3) {
        std::snprintf(line, sizeof line, forms[f], condition_names[rnd.below(8)],
                      i + 1 + rnd.below(3));
      } else {
        std::snprintf(line, sizeof line, forms[f], a, b, rnd.below(8));
      }
      source += std::string(line) + "\n";
    }
    source += "PRINT\nSTOP\n.org 40\n.word 3, -7, 0, 2147483647, -2147483648, 1, 99, 1023\n";
    programs.push_back(testing::assemble_s(source).file);
  }
  std::vector<Machine> images;
  for (const std::string& text : programs) {
    testing::TextOf file(text, "in.obj");
    Machine m{};
    EXPECT_FALSE(fill_memory(m, file.file(), nullptr).error);
    images.push_back(m);
  }
  return images;
}

// What a program computes on a control store, as one text.
std::string outcome(const Machine& image, const char (&ms)[control_store_rows][row_positions]) {
  static Machine m;
  m = image;
  std::memcpy(m.ms, ms, sizeof m.ms);
  m.trace = 1;
  std::string text;
  Console out(&text);
  const bool going = run(m, decode_control_store(m), out, 20'000);
  out.flush();
  text += going ? "still going\n" : "";
  for (word r : m.R) text += std::to_string(r) + " ";
  text += std::to_string(m.Z) + std::to_string(m.S) + " " + std::to_string(m.clock);
  text.append(reinterpret_cast<const char*>(m.M), sizeof m.M);
  return text;
}

const fs::path isa = fs::path(MPSIM_SOURCE_DIR) / "examples" / "isa";

// The bundled test files, their programs prepared; with `no_clocks`, as --no-clocks reads them.
std::vector<test_file> bundled_tests(bool no_clocks = false) {
  std::vector<test_file> files;
  for (const auto& entry : fs::directory_iterator(isa / "tests")) {
    Source source(entry.path().string(), read_file(entry.path().string()));
    Diagnostics d;
    files.push_back(parse_test_file(source, d));
    prepare_cases(files.back(), testing::bundled_isa(), d);
    EXPECT_FALSE(d.has_errors()) << entry.path();
    if (no_clocks) {
      for (test_case& c : files.back().cases) c.clocks.reset();
    }
  }
  return files;
}

// The microprogram of a microcode source; nullopt when it does not assemble.
std::optional<microprogram_under_test> assembled(const std::string& text) {
  Diagnostics d;
  const microprogram p = assemble_microcode(Source("variant.mc", text), d);
  if (d.has_errors()) return std::nullopt;
  microprogram_under_test u;
  u.name = "variant.mc";
  static Machine decoding;
  std::memcpy(decoding.ms, p.ms, sizeof decoding.ms);
  std::memcpy(u.ms, p.ms, sizeof u.ms);
  u.store = decode_control_store(decoding);
  return u;
}

// The first case that fails on `micro`, or "" when every case passes.
std::string first_failing(const microprogram_under_test& micro,
                          const std::vector<test_file>& files) {
  for (const test_file& f : files) {
    for (const test_case& c : f.cases) {
      if (!run_case(micro, c).passed) return c.name;
    }
  }
  return "";
}

// The rows a case ran, found by a stop before each row not run yet, are those that its run
// one microstep at a time counts: on the bundled set and on copies with a fault (one that
// loops until the case's limit among them), for every bundled case.
TEST(BundledTests, TheRowsRunAreThoseTheCountsSee) {
  const std::vector<test_file> files = bundled_tests();
  const std::string source = read_file((isa / "isa.mc").string());
  const std::pair<std::string, std::string> faults[] = {
      {"", ""},
      {"xop 3:  T <- R[r1] - R[r2]", "xop 3:  T <- R[r2] - R[r1]"},
      {"R[r1] <- T; goto fetch\n\n.instruction CMP", "R[r1] <- T\n\n.instruction CMP"},
  };
  for (const auto& [from, to] : faults) {
    std::string text = source;
    if (!from.empty()) {
      ASSERT_NE(text.find(from), std::string::npos) << from;
      text.replace(text.find(from), from.size(), to);
    }
    const std::optional<microprogram_under_test> micro = assembled(text);
    ASSERT_TRUE(micro);
    for (const test_file& f : files) {
      for (const test_case& c : f.cases) {
        SCOPED_TRACE(c.name + (from.empty() ? "" : ", with " + to));
        const case_result rows = run_case(*micro, c, recording::rows_run);
        const case_result counts = run_case(*micro, c, recording::counts);
        EXPECT_EQ(rows.passed, counts.passed);
        for (int row = 0; row < control_store_rows; ++row)
          EXPECT_EQ(rows.covered.runs[row] > 0, counts.covered.runs[row] > 0) << "row " << row;
      }
    }
  }
}

TEST(BundledTests, GuardEveryUsedRow) {
  microprogram_under_test original = load_microprogram((isa / "mpgm.txt").string());
  ASSERT_FALSE(original.error);
  const std::vector<test_file> files = bundled_tests();
  const std::vector<Machine> programs = detectors();
  std::vector<std::string> expected;
  for (const Machine& p : programs) expected.push_back(outcome(p, original.ms));

  int changed = 0, equivalent = 0;
  std::string survivors;
  for (int row = 0; row < control_store_rows; ++row) {
    for (int pos = 0; pos < row_positions; ++pos) {
      microprogram_under_test mutant = original;
      mutant.ms[row][pos] = mutant.ms[row][pos] == '1' ? '0' : '1';
      bool differs = false;
      for (std::size_t p = 0; p < programs.size() && !differs; ++p) {
        differs = outcome(programs[p], mutant.ms) != expected[p];
      }
      if (!differs) {
        ++equivalent;
        continue;
      }
      ++changed;
      static Machine decoding;
      std::memcpy(decoding.ms, mutant.ms, sizeof decoding.ms);
      mutant.store = decode_control_store(decoding);
      bool caught = false;
      for (const test_file& f : files) {
        for (const test_case& c : f.cases) {
          if (!caught) caught = !run_case(mutant, c).passed;
        }
      }
      if (!caught)
        survivors += " row " + std::to_string(row) + " position " + std::to_string(pos) + ";";
    }
  }
  EXPECT_EQ(survivors, "") << "changes that no case catches";
  EXPECT_GT(changed, 400);  // 536 of the 1224 changes when this was written
  RecordProperty("changed", changed);
  RecordProperty("equivalent", equivalent);
}

// The faults of students, each made in one row of the source: a register field read through
// the wrong select (r, r1, r2), an action left out (a goto fetch, and the row runs into the
// next instruction; a write; the ALU operation that sets the flags), the wrong ALU operation,
// an offset of 1 for the low field. Each mutant that assembles and changes what a program
// computes fails a case.
TEST(BundledTests, CatchTheFaultsStudentsMake) {
  const std::string source = read_file((isa / "isa.mc").string());
  const std::vector<test_file> files = bundled_tests();
  const std::vector<Machine> programs = detectors();
  const std::optional<microprogram_under_test> original = assembled(source);
  ASSERT_TRUE(original);
  std::vector<std::string> expected;
  for (const Machine& p : programs) expected.push_back(outcome(p, original->ms));

  // Each mutant of one line: its text after the label.
  auto mutants_of = [](const std::string& actions) {
    std::vector<std::string> out;
    const std::pair<std::string, std::vector<std::string>> swaps[] = {
        {"R[r]", {"R[r1]", "R[r2]"}},
        {"R[r1]", {"R[r]", "R[r2]"}},
        {"R[r2]", {"R[r]", "R[r1]"}},
        {" + ", {" - "}},
        {" - ", {" + "}},
        {"p1 + 1", {"p1"}},
        {" + low", {" + 1"}},
        {"rx <- r;", {"rx <- r1;", "rx <- r2;"}}};
    for (const auto& [from, tos] : swaps) {
      for (std::size_t at = actions.find(from); at != std::string::npos;
           at = actions.find(from, at + 1)) {
        for (const std::string& to : tos)
          out.push_back(actions.substr(0, at) + to + actions.substr(at + from.size()));
      }
    }
    // Each action left out.
    std::vector<std::string> parts;
    std::stringstream split(actions);
    for (std::string part; std::getline(split, part, ';');) parts.push_back(part);
    for (std::size_t k = 0; k < parts.size() && parts.size() > 1; ++k) {
      std::string rest;
      for (std::size_t j = 0; j < parts.size(); ++j) {
        if (j != k) rest += (rest.empty() ? "" : ";") + parts[j];
      }
      out.push_back(rest);
    }
    return out;
  };

  std::istringstream lines(source);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  const std::regex row(R"(^((?:[a-z ]+\d*:)?\s+)([^#.\s][^#]*?)(\s*#.*)?$)");
  int tried = 0, caught = 0, equivalent = 0;
  std::string survivors;
  for (std::size_t n = 0; n < all.size(); ++n) {
    std::smatch parts;
    if (!std::regex_match(all[n], parts, row)) continue;
    for (const std::string& mutated : mutants_of(parts[2].str())) {
      std::vector<std::string> copy = all;
      copy[n] = parts[1].str() + mutated + parts[3].str();
      std::string text;
      for (const std::string& l : copy) text += l + "\n";
      const std::optional<microprogram_under_test> mutant = assembled(text);
      if (!mutant) continue;  // the assembler tells the student
      ++tried;
      bool differs = false;
      for (std::size_t p = 0; p < programs.size() && !differs; ++p)
        differs = outcome(programs[p], mutant->ms) != expected[p];
      if (!differs) {
        ++equivalent;
        continue;
      }
      if (first_failing(*mutant, files).empty()) {
        survivors += "\n  line " + std::to_string(n + 1) + ": " + mutated;
      } else {
        ++caught;
      }
    }
  }
  EXPECT_EQ(survivors, "") << "faults that no case catches";
  EXPECT_GT(caught, 60);  // 74 of the mutants that change what a program computes, when written
  RecordProperty("mutants", tried);
  RecordProperty("caught", caught);
  RecordProperty("equivalent", equivalent);
}

// In each case's first instruction the register fields that it uses name other registers than
// the rest of its fields do, so that a row that reads R[r] for R[r1] (or any such slip) gives
// another value than the right one.
TEST(BundledTests, EveryCaseTellsTheRegisterFieldsApart) {
  std::string same;
  for (const test_file& f : bundled_tests()) {
    for (const test_case& c : f.cases) {
      const word ir = c.image.M[0];
      const word r = IRr(ir), r1 = IRr1(ir), r2 = IRr2(ir);
      const bool format_b = IRop(ir) == 7, trap = format_b && IRxop(ir) == 8;
      // One instruction, of the set, that reads registers (a branch's r is its condition).
      if (trap || c.program.empty() || c.until != run_until::instructions || c.count != 1 ||
          IRop(ir) == 3 || (IRop(ir) > 3 && !format_b))
        continue;
      // Format B uses r1 and r2 (INC and TST r1 only); format A uses r, and its ads bits hold
      // r1 and r2.
      const bool one = format_b && (IRxop(ir) == 1 || IRxop(ir) == 6);
      const bool apart = format_b ? r1 != r && (one || (r2 != r && r2 != r1)) : r != r1 && r != r2;
      if (!apart) same += "\n  " + f.name + ":" + std::to_string(c.line) + ": " + c.name;
    }
  }
  EXPECT_EQ(same, "") << "cases whose register fields name the same register";
}

// Designs that compute what the bundled set computes, in other rows, another order, through
// other paths, in other clocks: with --no-clocks no case fails them.
TEST(BundledTests, PassOtherCorrectDesigns) {
  const std::string source = read_file((isa / "isa.mc").string());
  const std::vector<test_file> files = bundled_tests(true);
  const std::string inc = "xop 1:  p1 <- R[r1]\n        T <- p1 + 1\n";
  const std::string inc_in_two = "xop 1:  T <- R[r1] + 1\n";
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> edits;
  } variants[] = {
      {"INC in two rows", {{inc, inc_in_two}}},
      {"STORE: the bus first, in one row with Mdr",
       {{"op 1:   Mar <- ads\n        bus <- R[r]\n        Mdr <- bus\n",
         "op 1:   bus <- R[r]; Mdr <- bus\n        Mar <- ads\n"}}},
      {"ADD through the bus to p2",
       {{"xop 5:  T <- R[r1] + R[r2]\n",
         "xop 5:  bus <- R[r2]; p2 <- bus; p1 <- R[r1]; T <- p1 + p2\n"}}},
      {"MOV through T",
       {{"xop 0:  bus <- R[r2]; T <- R[r2]\n        R[r1] <- bus; goto fetch\n",
         "xop 0:  T <- R[r2]\n        R[r1] <- T; goto fetch\n"}}},
      {"STX with its address last",
       {{"xop 2:  Mar <- R[r2]\n        bus <- R[r1]\n        Mdr <- bus\n",
         "xop 2:  bus <- R[r1]; Mdr <- bus\n        Mar <- R[r2]\n"}}},
      {"LDI a clock slower, in the row that a shorter INC frees",
       {{inc, inc_in_two},
        {"        R[rx] <- bus; goto fetch\n",
         "        R[rx] <- bus; goto slow\nslow:   @12  goto fetch\n"}}},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.what);
    std::string text = source;
    for (const auto& [from, to] : v.edits) {
      const std::size_t at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    }
    const std::optional<microprogram_under_test> design = assembled(text);
    ASSERT_TRUE(design);
    EXPECT_EQ(first_failing(*design, files), "");
  }
}

}  // namespace
}  // namespace mpsim
