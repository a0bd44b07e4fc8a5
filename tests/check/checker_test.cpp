// One small faulty file per rule, each found at its line under its rule's name; and the
// bundled files, on which nothing is found.
#include "check/checker.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "source/rules.hpp"
#include "test_support.hpp"

namespace mpsim {
namespace {

namespace fs = std::filesystem;
using testing::row_line;

Source read(const fs::path& path) {
  return Source(path.string(), testing::read_file(path.string()));
}

// Each test gets a directory of its own, made in SetUp and removed in TearDown, so the cases of a
// test can overwrite each other's files without touching another test or a parallel run.
class Check : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the six X's in place, so the string has to be writable
    // and dir_ can be set only after the call.
    std::string pattern = (fs::temp_directory_path() / "mpsim-check-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps the bytes as given, which the CR LF and character 26 cases depend on. The
  // temporary stream closes at the end of its statement, so the file is complete before the path
  // is returned.
  std::string put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }

  // "LINE rule" for each finding, in the order found; `obj` empty: no object program.
  std::vector<std::string> check(const std::string& name, const std::string& text,
                                 const std::string& obj = "", bool timing = false) {
    findings found;
    const Source file(put(name, text), text);
    // Without a program the microcode check also reports the instruction entries that have no row.
    // Cases that are not about this pass "e", a program of the end record alone, to keep those
    // findings out.
    const bool with_program = !obj.empty();
    // The suffix picks the reader: .mc goes through the assembler, any other name is read as a
    // control store file of zeros and ones. Both give the same type, which the two calls below
    // share.
    checked_microprogram c = name.ends_with(".mc")
                                 ? check_microcode_source(file, with_program, found)
                                 : check_control_store(file, with_program, found);
    // The object program is checked against c, so the microprogram has to come first, and its
    // findings stand first in the list.
    if (with_program) check_object_program(Source(put("in.obj", obj), obj), &c, found);
    // Only what the report adds to `found` counts here; its text is dropped.
    if (timing) timing_report(c, found);
    std::vector<std::string> out;
    for (const finding& f : found) {
      out.push_back(std::to_string(f.line) + " " + std::string(rule_name(f.rule)));
    }
    return out;
  }

  fs::path dir_;
};

std::string rows(std::initializer_list<std::initializer_list<int>> list) {
  std::string s;
  for (auto r : list) s += row_line(r);
  return s;
}

const std::string fetch = rows({{6, 3}, {24, 26}, {9, 2, 30}});

// A control store of the fetch, empty rows, and at `row` the given row lines.
std::string fetch_and(int row, const std::string& lines) {
  const auto count = row + std::count(lines.begin(), lines.end(), '\n');
  std::string s = std::to_string(count) + "\n" + fetch;
  for (int r = 3; r < row; ++r) s += row_line({});
  return s + lines;
}
const std::string back = row_line({27});  // goto fetch

TEST_F(Check, EachRuleAtItsLine) {
  const struct {
    const char* what;
    // One list of findings serves both texts: a control store rule counts lines in mpgm, an object
    // program rule counts them in obj, as "2 tag-word" does for the word "done".
    std::string mpgm, obj;
    std::vector<std::string> found;
  } cases[] = {
      // The control store file as the machine reads it.
      {"rows after the count", "1\n" + back + back, "e", {"3 count-mismatch"}},
      {"rows missing: they repeat the last, here unreachable",
       "2\n" + back,
       "e",
       {"1 count-mismatch", "1 unreachable-row"}},
      {"a blank line repeats a row", "3\n" + row_line({26}) + "\n" + back, "e", {"3 repeated-row"}},
      {"a long line is two rows",
       "3\n" + row_line({26}).substr(0, 40) + std::string(40, ' ') + "\n" + back,
       "e",
       {"2 long-line"}},
      {"a short row line", "1\n    0000000000000000000000000001\n", "e", {"2 short-row-line"}},
      {"a character other than 0 and 1",
       "1\n    0000x00000000000000000000001000000000\n",
       "e",
       {"2 bad-character"}},
      {"a character 26 before the end", "1\n" + back + "\x1a" + back, "e", {"3 ctrl-z"}},
      {"CR LF is off by default", "1\r\n" + back, "e", {"0 crlf"}},
      {"no count", "x\n", "e", {"1 read-error"}},
      // Rows.
      {"two bus sources", "1\n" + row_line({6, 10, 3, 27}), "e", {"2 bus-sources"}},
      {"two register selects", "1\n" + row_line({12, 14, 5, 3, 27}), "e", {"2 register-selects"}},
      {"one register select for R[rx]", "1\n" + row_line({13, 5, 3, 27}), "e", {}},
      {"two sources of p1", "1\n" + row_line({16, 17, 20, 27}), "e", {"2 p1-sources"}},
      {"two sources of p2", "1\n" + row_line({16, 18, 19, 21, 27}), "e", {"2 p2-sources"}},
      {"R[r1] - R[r2]: 15 loads p1 and muxi1, not two sources",
       "1\n" + row_line({15, 18, 22, 27}),
       "e",
       {}},
      {"two ALU operations", "1\n" + row_line({16, 20, 21, 27}), "e", {"2 alu-operations"}},
      {"one ALU operation", "1\n" + row_line({16, 23, 27}), "e", {}},
      {"two jumps", "1\n" + row_line({27, 29}), "e", {"2 jump-conflict"}},
      {"a field no jump reads", "2\n" + row_line({31}) + back, "e", {"2 unused-field"}},
      {"a destination on the bus of the fetch",
       "4\n" + fetch + row_line({3, 27}),
       "e",
       {"5 stale-bus"}},
      {"the bus of the row before is meant",
       "5\n" + fetch + row_line({7}) + row_line({3, 27}),
       "e",
       {}},
      {"R[rx] of an earlier instruction",
       "4\n" + fetch + row_line({5, 4, 27}),
       "e",
       {"5 stale-rx"}},
      {"R[rx] loses the bus to Mdr, so rx is not read",
       "4\n" + fetch + row_line({5, 9, 3, 27}),
       "e",
       {"5 bus-sources"}},
      // Fields that the format of the instruction lacks: row 28 is xop 6's, row 24 op 2's.
      {"R[r] in format B", fetch_and(28, row_line({12, 5, 3, 27})), "e", {"30 format-field"}},
      {"unless cond in format B (xop 7)",
       fetch_and(29, row_line({29}) + back),
       "e",
       {"31 format-field"}},
      {"ads in format B", fetch_and(28, row_line({7, 3, 27})), "e", {"30 format-field"}},
      {"R[r1] in format B", fetch_and(28, row_line({13, 5, 3, 27})), "e", {}},
      {"R[r] in format A", fetch_and(24, row_line({12, 5, 3, 27})), "e", {}},
      {"R[r2] in format A", fetch_and(24, row_line({17, 20, 27})), "e", {"26 format-field"}},
      {"low in format A", fetch_and(24, row_line({11, 3, 27})), "e", {"26 format-field"}},
      // Flow.
      {"a jump into nothing", "1\n" + row_line({27, 35}), "e", {"2 jump-to-empty-row"}},
      {"a row that goes on into nothing", "1\n" + row_line({26}), "e", {"2 fall-into-empty-row"}},
      {"row 33 steps into the trap state",
       "34\n" +
           [] {  // rows 0..30 jump to the next, 31..33 step on
             std::string s;
             // Row i jumps to i + 1. The five address bits stand at positions 31 to 35, highest
             // first, after four leading blanks: for i = 4 the target 5 is 00101, which sets
             // positions 33 and 35. Stepping instead would give fall-into-instruction at entries
             // such as row 3.
             for (int i = 0; i < 31; ++i) {
               std::string line = row_line({27});
               for (int k = 0; k < 5; ++k)
                 if ((i + 1) >> (4 - k) & 1) line[4 + 31 + k] = '1';
               s += line;
             }
             for (int i = 31; i < 34; ++i) s += row_line({26});
             return s;
           }(),
       "e",
       {"35 step-into-trap"}},
      {"a row that falls into the entry of op 1",
       "7\n" + fetch + row_line({29, 33, 35}) + back + row_line({26}) + back,
       "e",
       {"7 fall-into-instruction"}},
      {"a row that jumps before the entry of op 1",
       "7\n" + fetch + row_line({29, 33, 35}) + back + row_line({26, 27}) + back,
       "e",
       {}},
      {"a row that nothing reaches", "2\n" + back + row_line({26, 27}), "e", {"3 unreachable-row"}},
      {"an endless microloop", "4\n" + fetch + row_line({27, 34, 35}), "e", {"5 endless-loop"}},
      {"a loop with a way out", "5\n" + fetch + row_line({29, 34, 35}) + back, "e", {}},
      // The object program, against the control store.
      {"a comment word that starts a record",
       "3\n" + fetch,
       "i 7 8 0 0\ndone 1 2\ne",
       {"2 tag-word"}},
      {"no end record", "3\n" + fetch, "i 7 8 0 0", {"0 no-end-record"}},
      {"an undefined op", "3\n" + fetch, "i 4 0 0 e", {"1 undefined-instruction"}},
      {"an undefined trap code", "3\n" + fetch, "i 7 8 5 0 e", {"1 undefined-instruction"}},
      {"an instruction without microcode",
       "3\n" + fetch,
       "i 7 8 1 0\ni 0 0 0 e",
       {"2 instruction-to-empty-row"}},
      {"an operand that is no number", "3\n" + fetch, "w x", {"1 load-error"}},
      {"a dump past memory", "3\n" + fetch, "d 1000 100 e", {"1 load-error"}},
      {"more than 1000 tag words",
       "3\n" + fetch,
       [] {
         std::string s;
         for (int i = 0; i < 1000; ++i) s += "x\n";
         return s + "e\n";
       }(),
       {"1001 too-many-tags"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(check("mpgm.txt", c.mpgm, c.obj), c.found);
  }
}

TEST_F(Check, EntriesWithoutMicrocodeMatterWithoutAProgram) {
  std::vector<std::string> found = check("mpgm.txt", "3\n" + fetch);
  EXPECT_EQ(found.size(), 12u);  // op 0..3, xop 0..7
  EXPECT_EQ(found[0], "0 empty-entry");
}

TEST_F(Check, MicrocodeSources) {
  const struct {
    const char* what;
    std::string source;
    std::vector<std::string> found;
  } cases[] = {
      {"an error", "goto nowhere\n", {"1 assemble-error"}},
      {"the assembler's warning, once", "bus <- Pc; bus <- T; goto fetch\n", {"1 bus-sources"}},
      {"a checker rule at the source line",
       "# the fetch\n\nfetch: Mar <- bus; goto fetch\n",
       {"3 stale-bus"}},
      {"silenced on its row", "fetch: Mar <- bus; goto fetch   # allow: stale-bus\n", {}},
      {"an endless loop", "fetch: Mar <- Pc; decode\nop 0: goto op 0\n", {"2 endless-loop"}},
      {"a row that goes on to the row of a slot that no instruction uses, placed elsewhere",
       "fetch: Mar <- Pc; read; Pc <- Pc + 1\n  Ir <- Mdr; decode\n"
       "@5 T <- p1\n@10 goto fetch\n@6 goto fetch\n",
       {"3 fall-elsewhere"}},
      {"a row that goes on to a row placed elsewhere in the source",
       "fetch: Mar <- Pc; read; Pc <- Pc + 1\n  Ir <- Mdr; decode\n"
       "@7 T <- p1\n@11 goto fetch\n@8 goto fetch\n",
       {"3 fall-elsewhere"}},
      {"the last row of the source goes on to a row placed before it",
       "fetch: Mar <- Pc; read; Pc <- Pc + 1\n  Ir <- Mdr; decode\n"
       "@8 goto fetch\n@7 T <- p1\n",
       {"4 fall-elsewhere"}},
      {"the last row of an instruction falls into the next instruction",
       "fetch: Mar <- Pc; read; Pc <- Pc + 1\n  Ir <- Mdr; decode\n"
       ".instruction LOAD r, ads  op 0\n.instruction JUMP r, ads  op 1\n"
       "op 0: Mar <- ads\n  read\n  R[r] <- Mdr\nop 1: Pc <- ads; goto fetch\n",
       {"7 fall-into-instruction"}},
      {"a row placed at a free slot's row by the source's order",
       "fetch: Mar <- Pc; read; Pc <- Pc + 1\n  Ir <- Mdr; decode\n"
       "@5 T <- p1\n  goto fetch\n",
       {}},
      {"a row that goes on to the next in the source",
       "fetch: Mar <- Pc; read; Pc <- Pc + 1\n  Ir <- Mdr; decode\n"
       "@7 T <- p1\n@8 goto fetch\n",
       {}},
      {"an instruction without its row",
       "fetch: Mar <- Pc; read; Pc <- Pc + 1\n  Ir <- Mdr; decode\n"
       ".instruction LDI r, ads  op 2\n",
       {"3 entry-without-row"}},
      {"an instruction with its row",
       "fetch: Mar <- Pc; read; Pc <- Pc + 1\n  Ir <- Mdr; decode\n"
       ".instruction LDI r, ads  op 2\nop 2: R[r] <- ads; goto fetch\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(check("t.mc", c.source, "e"), c.found);
  }
}

TEST_F(Check, Timing) {
  const std::string source =
      ".instruction LDI r, ads  op 2  clocks 5\n"
      "fetch: Mar <- Pc\n  read; Pc <- Pc + 1\n  Ir <- Mdr; decode\n"
      "op 2: R[r] <- ads; goto fetch\n";
  EXPECT_EQ(check("t.mc", source, "e", true), (std::vector<std::string>{"5 timing"}));
  findings found;
  // A second run, because check() keeps neither the report's text nor the messages.
  checked_microprogram c = check_microcode_source(Source("t.mc", source), true, found);
  EXPECT_EQ(timing_report(c, found),
            "instruction       clocks     table  declared\n"
            "op 2 LDI          4          5      5\n"
            "xop 8             4          0      -\n");
  // The call above has appended the timing finding, so it is the last one in the list.
  EXPECT_EQ(found.back().message, "op 2 (LDI) takes 4 clocks; the source declares 5");
}

// Nothing is found in the bundled files, but the one fault an example exists to show, and in
// the benchmarks' microprogram the counting loop's row 20, which tests Z through the r field
// that xop 3 fixes at 1 and exits through row 21, the entry of the unused xop 4.
TEST_F(Check, TheBundledFilesAreClean) {
  const fs::path root = MPSIM_SOURCE_DIR;
  for (const char* dir : {"examples", "bench"}) {
    for (const auto& entry : fs::directory_iterator(root / dir)) {
      if (!fs::exists(entry.path() / "mpgm.txt")) continue;
      SCOPED_TRACE(entry.path().string());
      findings found;
      // A folder without in.obj is checked as a control store alone, so its empty entries would be
      // findings too.
      const bool with_program = fs::exists(entry.path() / "in.obj");
      checked_microprogram c =
          check_control_store(read(entry.path() / "mpgm.txt"), with_program, found);
      if (with_program) check_object_program(read(entry.path() / "in.obj"), &c, found);
      if (entry.path().filename() == "undefined") {
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].rule, rule_id::undefined_instruction);
      } else if (dir == std::string("bench")) {
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0].rule, rule_id::fall_into_instruction);
        EXPECT_EQ(found[1].rule, rule_id::format_field);  // condition 1, Z, from xop 3's r field
        EXPECT_EQ(found[0].line, 22);                     // row 20
        EXPECT_EQ(found[1].line, 22);
      } else {
        for (const finding& f : found)
          ADD_FAILURE() << f.file << ":" << f.line << ": " << f.message;
      }
    }
  }
  // One list for the four checks that follow, which must still be empty at the end. isa.mc and
  // swap.mc are checked without a program, so they have to give every entry a row; double.mc is
  // checked with its own in.obj.
  findings found;
  check_microcode_source(read(root / "examples/isa/isa.mc"), false, found);
  check_microcode_source(read(root / "examples/extend/swap.mc"), false, found);
  checked_microprogram c =
      check_microcode_source(read(root / "examples/tutorial/double.mc"), true, found);
  check_object_program(read(root / "examples/tutorial/in.obj"), &c, found);
  for (const finding& f : found) ADD_FAILURE() << f.file << ":" << f.line << ": " << f.message;
  // The classroom's sets are partial, their free slots no fault; Bob's INC has the fault that
  // the example grades.
  for (const char* mc : {"task.mc", "skeleton.mc", "submissions/ada.mc", "submissions/bob.mc"}) {
    SCOPED_TRACE(mc);
    findings mine;
    check_microcode_source(read(root / "examples/classroom" / mc), false, mine);
    // With no program each free slot gives empty-entry; these are erased first, so the counts
    // below see only the other faults.
    std::erase_if(mine, [](const finding& f) { return f.rule == rule_id::empty_entry; });
    if (std::string(mc) == "skeleton.mc") {  // the rows the students write
      ASSERT_EQ(mine.size(), 2u);
      EXPECT_EQ(mine[0].rule, rule_id::entry_without_row);
      EXPECT_EQ(mine[1].rule, rule_id::entry_without_row);
    } else if (std::string(mc).ends_with("bob.mc")) {
      ASSERT_EQ(mine.size(), 1u);
      EXPECT_EQ(mine[0].rule, rule_id::format_field);
    } else {
      for (const finding& f : mine) ADD_FAILURE() << f.file << ":" << f.line << ": " << f.message;
    }
  }
}

}  // namespace
}  // namespace mpsim
