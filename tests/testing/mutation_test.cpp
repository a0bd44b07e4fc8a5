// The bundled tests guard the bundled instruction set: any single changed position in a used
// row that changes what some program computes (its output, registers, memory, flags or
// clocks) fails at least one case.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "control/microstep.hpp"
#include "io/object_file.hpp"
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
    EXPECT_FALSE(load_object_program(m, file.file(), nullptr).error);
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

TEST(BundledTests, GuardEveryUsedRow) {
  const fs::path isa = fs::path(MPSIM_SOURCE_DIR) / "examples" / "isa";
  microprogram_under_test original = load_microprogram((isa / "mpgm.txt").string());
  ASSERT_FALSE(original.error);
  std::vector<test_file> files;
  for (const auto& entry : fs::directory_iterator(isa / "tests")) {
    Source source(entry.path().string(), read_file(entry.path().string()));
    Diagnostics d;
    files.push_back(parse_test_file(source, d));
    prepare_cases(files.back(), testing::bundled_isa(), d);
    ASSERT_FALSE(d.has_errors()) << entry.path();
  }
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
          if (!caught) caught = !run_case(mutant, c, false).passed;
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

}  // namespace
}  // namespace mpsim
