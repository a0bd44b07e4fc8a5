// Programs in mnemonics: the records each statement becomes, every message, the listing, and
// the examples' sources, which are their in.obj files.
#include "program/program_assembler.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "program/program_support.hpp"
#include "test_support.hpp"

namespace mpsim::testing {
namespace {

// Each source is assembled alone with the bundled instruction set, from address 0, which is why x
// in "x: BR always, x" becomes 0. The comment after an instruction record is its statement as one
// word: blanks between words become underscores and those after a comma go. Data and directives
// get none.
TEST(ProgramAssembler, StatementsBecomeRecords) {
  const struct {
    const char* source;
    const char* records;  // without the end record
  } cases[] = {
      {"LDI R0, 5", "i 2 0 5       #LDI_R0,5\n"},
      {"ldi r3, 0x3ff", "i 2 3 1023    #ldi_r3,0x3ff\n"},
      {"LDI R1, 'A'", "i 2 1 65      #LDI_R1,'A'\n"},
      {"BR ne, 0", "i 3 2 0       #BR_ne,0\n"},
      {"BR 3, 7", "i 3 3 7       #BR_3,7\n"},
      {"x: BR always, x", "i 3 0 0       #x:_BR_always,x\n"},
      {"LDX R1, R2, 3", "i 7 7 1 2 3   #LDX_R1,R2,3\n"},
      {"INC R6", "i 7 1 6 0     #INC_R6\n"},
      {"PRINT", "i 7 8 1 0     #PRINT\n"},
      {"i 7 5 1 0", "i 7 5 1 0     #i_7,5,1,0\n"},
      {"i 1 -1 9", "i 1 -1 9      #i_1,-1,9\n"},
      {".word 1, -2, 0xffffffff", "w 1\nw -2\nw -1\n"},
      {".org 100\nd: .word d + 1", "a 100\nw 101\n"},
      {".equ n, 7\nLDI R0, n - 2", "i 2 0 5       #LDI_R0,n-2\n"},
      {".dump 10, 3\n.trace", "d 10 3\nt\n"},
      {".dump -5, 0", "d -5 0\n"},
      {"# only a comment\n\n  # and another", ""},
      {"LOAD R1, data\nSTOP\ndata: .word 9",
       "i 0 1 2       #LOAD_R1,data\ni 7 8 0 0     #STOP\nw 9\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    AssembledProgram a = assemble_s(c.source);
    // No message at all means no warning either, so ok needs no check of its own.
    EXPECT_EQ(a.messages, "");
    // The whole file is compared, padding before each comment included. A source of comments alone
    // still gives the end record.
    EXPECT_EQ(a.file, std::string(c.records) + "e\n");
  }
}

// Each expected text starts with the line and column of the offending word: in "LDI R0, 1024" the
// number begins at column 9. Where the whole statement is at fault, as with a wrong operand count,
// the column is the statement's first.
TEST(ProgramAssembler, Errors) {
  const struct {
    const char* source;
    const char* first_line;
  } cases[] = {
      {"LDI R0, 1024",
       "t.s:1:9: error: the n field holds 0..1023, not 1024: the loader does not mask operands, so "
       "it would change the fields beside it"},
      {"MOV R8, R1", "t.s:1:5: error: \"R8\" is not a register: R0..R7"},
      {"BR often, 3",
       "t.s:1:4: error: \"often\" is not a condition: al, eq, ne, lt, le, ge, pl, nv or 0..7"},
      {"LDX R1, R2, 8",
       "t.s:1:13: error: the k field holds 0..7, not 8: the loader does not mask operands, so it "
       "would change the fields beside it"},
      {"ADD R1", "t.s:1:1: error: \"ADD\" takes 2 operands, not 1"},
      {"ADD R1 R2", "t.s:1:8: error: a comma is missing after \"R1\": \"ADD\" takes 2 operands"},
      {"ADDD R1, R2",
       "t.s:1:1: error: unknown instruction \"ADDD\" (did you mean \"ADD\"?): the bundled "
       "instruction set declares LOAD, STORE, LDI, BR, MOV, INC, STX, SUB, CMP, ADD, TST, LDX, "
       "STOP and PRINT; write any other as its record, \"i 7 5 1 0\""},
      {"BR eqq, 3",
       "t.s:1:4: error: \"eqq\" is not a condition: al, eq, ne, lt, le, ge, pl, nv or 0..7 (did "
       "you mean \"eq\"?)"},
      {"loop: BR al, lopo", "t.s:1:14: error: unknown label \"lopo\" (did you mean \"loop\"?)"},
      {"JMP x",
       "t.s:1:1: error: unknown instruction \"JMP\": the bundled instruction set declares LOAD, "
       "STORE, LDI, BR, MOV, "
       "INC, STX, SUB, CMP, ADD, TST, LDX, STOP and PRINT; write any other as its record, \"i 7 5 "
       "1 0\""},
      {"BR al, nowhere", "t.s:1:8: error: unknown label \"nowhere\""},
      {"x: STOP\nx: STOP", "t.s:2:1: error: the label \"x\" is defined twice"},
      {".org later\nlater: STOP",
       "t.s:1:6: error: the label \"later\" is defined later: it must be known here"},
      {".org 1023\nSTOP\nSTOP", "t.s:3:1: error: address 1024 is outside memory 0..1023"},
      {".word 0x100000000", "t.s:1:7: error: the number 0x100000000 is beyond 32 bits"},
      {".word 99999999999999999999",
       "t.s:1:7: error: the number 99999999999999999999 is beyond 32 bits"},
      {".dump 1020, 5",
       "t.s:1:7: error: the first address of a dump of 5 words holds 0..1019, not 1020"},
      {"i 7 5 1", "t.s:1:1: error: the loader reads 4 operands for this record, not 3"},
      {".isa", "t.s:1:1: error: \".isa\" takes the name of a microcode source in quotes"},
      {".org 5, 6", "t.s:1:1: error: \".org\" takes 1 operand, not 2"},
      {"MOV R1,, R2", "t.s:1:8: error: an operand is missing"},
      {".bogus", "t.s:1:1: error: unknown directive \".bogus\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    AssembledProgram a = assemble_s(c.source);
    EXPECT_FALSE(a.ok);
    // Only the first line of the first message is compared; the lines printed under it, and
    // messages after it, are left out.
    EXPECT_EQ(a.messages.substr(0, a.messages.find('\n')), c.first_line);
  }
  // Every error, not only the first.
  AssembledProgram a = assemble_s("LDI R0, 2000\nMOV R9, R1\nSTOP\nBR eq, gone\n");
  // Each message prints one caret, so carets count messages: the value 2000, the register R9 and
  // the label gone, with nothing for STOP.
  EXPECT_EQ(std::count(a.messages.begin(), a.messages.end(), '^'), 3);
}

// A program far too long is one mistake: each limit is told once, where it is first passed,
// and again only after an .org starts over.
TEST(ProgramAssembler, ALimitPassedIsToldOnce) {
  std::string source = ".org 1000\n";
  for (int i = 0; i < 30; ++i) source += "INC R1\n";  // 24 fit: lines 26..31 do not
  source += ".org 0\n";
  for (int i = 0; i < 1100; ++i) source += "INC R1\n";
  AssembledProgram a = assemble_s(source);
  EXPECT_EQ(a.messages.substr(0, a.messages.find('\n')),
            "t.s:26:1: error: address 1024 is outside memory 0..1023: this line and the 5 after "
            "it that take memory do not fit");
  EXPECT_NE(a.messages.find("t.s:1007:1: error: more than 1000 records: the loader reads 1000 "
                            "tag words, and this line's is the 1001st\n"),
            std::string::npos)
      << a.messages;
  EXPECT_NE(a.messages.find("t.s:1057:1: error: address 1024 is outside memory 0..1023: this "
                            "line and the 75 after it"),
            std::string::npos)
      << a.messages;
  // Memory is passed twice, once on each side of the second .org, and the record limit once.
  EXPECT_EQ(std::count(a.messages.begin(), a.messages.end(), '^'), 3);
}

TEST(ProgramAssembler, Listing) {
  Source source("t.s", "start: LDI R0, 5\n  BR al, start\n  .word -1\n");
  Diagnostics d;
  // Called directly, since the listing needs the assembled program and its source, which
  // assemble_s does not hand back.
  assembled_program p = assemble_program(source, bundled_isa(), d);
  // Words are in hexadecimal: LDI is op 2, which stands at 4000, plus the operand 5. A negative
  // data word shows all its 32 bits and overruns the column, and the source keeps its own
  // indentation.
  EXPECT_EQ(program_listing(p, source),
            "addr  word  source\n"
            "   0  4005  start: LDI R0, 5\n"
            "   1  6000    BR al, start\n"
            "   2  ffffffff    .word -1\n");
}

// No comment, once the comments would take the loader past its 1000 tag words.
TEST(ProgramAssembler, CommentsGiveWayToRecords) {
  std::string source;
  // A record and its comment take a tag word each, so 600 commented lines would need 1200, while
  // the bare records fit.
  for (int i = 0; i < 600; ++i) source += "INC R1\n";
  AssembledProgram a = assemble_s(source);
  EXPECT_TRUE(a.ok);
  // The line ends right after the last operand: no padding and no comment.
  EXPECT_EQ(a.file.substr(0, 10), "i 7 1 1 0\n");
  source.clear();
  // Addresses 0 to 999 all fit in memory, so only the record limit can be passed here: 1000
  // instructions and the end record make 1001, told at the last instruction.
  for (int i = 0; i < 1000; ++i) source += "INC R1\n";
  EXPECT_EQ(assemble_s(source).messages.substr(0, 40), "t.s:1000:1: error: 1001 records with the");
}

// Each example's program is its source: assembled, it is the example's in.obj, byte for byte.
TEST(ProgramAssembler, TheExamplesAreTheirSources) {
  const std::filesystem::path examples = std::filesystem::path(MPSIM_SOURCE_DIR) / "examples";
  int sources = 0;
  for (const auto& entry : std::filesystem::directory_iterator(examples)) {
    // Entries without a source in mnemonics are passed over and not counted.
    if (!std::filesystem::exists(entry.path() / "prog.s")) continue;
    SCOPED_TRACE(entry.path().string());
    const std::filesystem::path isa = entry.path() / "double.mc";
    // Stays empty for an example without its own microcode, which is then assembled with the
    // bundled set.
    std::optional<instruction_set> own;
    if (std::filesystem::exists(isa)) {
      Source s(isa.string(), read_file(isa));
      Diagnostics d;
      own = instruction_set_of(s, d);
    }
    AssembledProgram a = assemble_s(read_file(entry.path() / "prog.s"), own ? *own : bundled_isa());
    EXPECT_EQ(a.messages, "");
    // A missing in.obj reads as an empty string, which fails here because an assembled file has at
    // least its end record.
    EXPECT_EQ(a.file, read_file(entry.path() / "in.obj"));
    ++sources;
  }
  // Without this floor the test would pass even if the loop found no source to compare.
  EXPECT_GE(sources, 7);
}

}  // namespace
}  // namespace mpsim::testing
