// The microcode language: what each action asserts, where rows go, and every message.
#include "microcode/assembler.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "microcode/microcode_support.hpp"
#include "test_support.hpp"

namespace mpsim::testing {
namespace {

// An entry without a row of its own has one reason, whichever way the source names it: as the
// label of a row, as a jump's target, or as a declared instruction's entry.
TEST(Microcode, AnEntryWithoutARowHasOneReason) {
  const struct {
    const char* entry;
    const char* reason;
  } cases[] = {
      {"op 5", "op 5 has no row: decode sends ops 4..6 to \"undef opcode\""},
      {"op 7", "op 7 is no dispatch entry: format A has op 0..3, format B is op 7 with its xop"},
      {"op 9", "op 9 is no dispatch entry: format A has op 0..3, format B is op 7 with its xop"},
      {"xop 8", "xop 8 has no row: decode sends it to the trap state 34"},
      {"xop 12", "xop 12 has no row: decode sends xop 9..15 to \"undef opcode\""},
      {"xop 16", "xop 16 is no dispatch entry: the xop field has 4 bits, xop 0..15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    const std::string entry = c.entry;
    const bool xop = entry[0] == 'x';
    // The same entry is put in the three places where a source can name it; the order matters,
    // because the check below recognizes the declaration by its leading dot.
    const std::string sources[] = {
        "fetch: goto fetch\n" + entry + ": goto fetch\n",
        "fetch: goto " + entry + "\n",
        ".instruction FOO " + entry + "\nfetch: goto fetch\n",
    };
    for (const std::string& source : sources) {
      const Assembled a = assemble(source);
      // Decode sends xop 8 to the trap state, so no row can be written for it and no jump can aim
      // at it, yet declaring an instruction on it is valid. The other entries fail in all three
      // forms.
      if (xop && entry == "xop 8" && source[0] == '.') {  // the trap is an instruction all the same
        EXPECT_TRUE(a.ok) << a.messages;
        continue;
      }
      EXPECT_FALSE(a.ok) << source;
      // Only the reason is searched for, with its closing newline, because the line and column in
      // front of it differ between the three sources.
      EXPECT_NE(a.messages.find(std::string("error: ") + c.reason + "\n"), std::string::npos)
          << source << a.messages;
    }
  }
}

// A transfer asserts its source on the bus, a register select if it needs one, and the load of its
// target: "R[r1] <- T" is 13, 10 and 0. A jump adds its row number in binary on positions 31 to
// 35, worth 16, 8, 4, 2 and 1. So "goto 5" sets 33 and 35, and "goto op 3", which is row 26 = 16 +
// 8 + 2, sets 31, 32 and 34. Row 0 needs no field bits, which leaves "goto fetch" with 27 alone.
TEST(Microcode, ActionsAssertTheirPositions) {
  const struct {
    const char* actions;
    position_mask expected;
  } cases[] = {
      {"Mar <- Pc", positions_of({6, 3})},
      {"read; Pc <- Pc + 1", positions_of({24, 26})},
      {"Ir <- Mdr; decode", positions_of({9, 2, 30})},
      {"R[r] <- Mdr", positions_of({12, 9, 0})},
      {"R[r1] <- T", positions_of({13, 10, 0})},
      {"Mar <- R[r2]", positions_of({14, 5, 3})},
      {"Mar <- Pc, Mdr <- Pc", positions_of({6, 3, 4})},
      {"R[rx] <- bus", positions_of({0})},
      {"bus <- low", positions_of({11})},
      {"rx <- r2", positions_of({14})},
      {"Mdr <- M[Mar]", positions_of({24})},
      {"M[Mar] <- Mdr", positions_of({25})},
      {"write", positions_of({25})},
      {"T <- R[r1] - R[r2]", positions_of({15, 18, 22})},
      {"T <- R[r1] + R[r2]", positions_of({15, 18, 21})},
      {"T <- R[r2] + R[r2]", positions_of({17, 14, 5, 19, 21})},  // by the bus
      {"T <- R[r2] + low", positions_of({17, 11, 19, 21})},
      {"T <- p1 + Pc", positions_of({6, 19, 21})},
      {"T <- p1 - muxi1", positions_of({18, 22})},
      {"T <- R[r1]", positions_of({16, 20})},
      {"T <- R[r1] + 1", positions_of({16, 23})},
      {"T <- p1 + p2", positions_of({21})},
      {"p2 <- Mdr", positions_of({9, 19})},
      {"p1 <- R[r1]; muxi1 <- R[r2]", positions_of({15})},  // position 15 loads both
      {"muxi1 <- R[r2]", positions_of({15})},
      {"pos 16; muxi1 <- R[r2]", positions_of({15, 16})},
      {"nop", positions_of({28})},
      {"pos 0 35", positions_of({0, 35})},
      {"goto fetch", positions_of({27})},
      {"goto 5", positions_of({27, 33, 35})},
      {"goto 31", positions_of({27, 31, 32, 33, 34, 35})},
      {"goto op 3", positions_of({27, 31, 32, 34})},  // row 26
      {"goto fetch unless cond", positions_of({29})},
      {"  Mar<-Pc ;read", positions_of({6, 3, 24})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.actions);
    // The label makes this row the target of the cases that jump to fetch, and as the sole row it
    // lands at row 0, which is read below.
    Assembled a = assemble(std::string("fetch: ") + c.actions + "\n");
    // This must stop the test on failure: if the actions did not assemble to one row, comparing
    // ms[0] would say nothing about them.
    ASSERT_EQ(a.program.rows.size(), 1u) << a.messages;
    // The masks must be equal, so an extra position fails the case just as a missing one does.
    EXPECT_EQ(mask_of(a.program.ms[0]), c.expected);
  }
}

// Each faulty source gives exactly these messages.
TEST(Microcode, Errors) {
  // Each message is "file:line:column: kind: text", then the source line, then a caret under the
  // column. Columns count from 1, and a tab counts as one: in "\tT <- p2" the p2 is at column 7.
  // The caret line repeats the tab, so the caret lines up whatever the tab width. A control byte
  // is escaped in the text but shown as "?" in the copied line.
  const struct {
    const char* what;
    std::string source, messages;
  } cases[] = {
      {"an unknown source", "Mar <- Pcc\n",
       "t.mc:1:8: error: no path from \"Pcc\" to \"Mar\" in one clock (did you mean \"Pc\"?)\nMar "
       "<- Pcc\n       ^\n"},
      {"a name in the wrong case", "Mar <- PC\n",
       "t.mc:1:8: error: no path from \"PC\" to \"Mar\" in one clock (did you mean \"Pc\"?)\n"
       "Mar <- PC\n       ^\n"},
      {"an unknown action", "  fetch bar\n",
       "t.mc:1:3: error: unknown action \"fetch bar\"\n  fetch bar\n  ^\n"},
      {"every error, not only the first", "Mar <- Pcc\nread\n\tT <- p2\ngoto nowhere\n",
       "t.mc:1:8: error: no path from \"Pcc\" to \"Mar\" in one clock (did you mean \"Pc\"?)\nMar "
       "<- Pcc\n       ^\n"
       "t.mc:3:7: error: \"p2\" is not an ALU operand on the left (p1, R[r1] or R[r2])\n"
       "\tT <- p2\n\t     ^\n"
       "t.mc:4:6: error: unknown label \"nowhere\"\ngoto nowhere\n     ^\n"},
      {"a slip in an action", "raed\n",
       "t.mc:1:1: error: unknown action \"raed\" (did you mean \"read\"?)\nraed\n^\n"},
      {"a slip in a label", "fetch: goto fech\n",
       "t.mc:1:13: error: unknown label \"fech\" (did you mean \"fetch\"?)\nfetch: goto fech\n"
       "            ^\n"},
      {"a register field that Ir does not have", "Mar <- R[r3]\n",
       "t.mc:1:8: error: \"r3\" is not a field of Ir: microcode names a register by the field "
       "that holds its number, R[r], R[r1] or R[r2], or by rx, R[rx]\nMar <- R[r3]\n       ^\n"},
      {"an unknown label", "goto nowhere\n",
       "t.mc:1:6: error: unknown label \"nowhere\"\ngoto nowhere\n     ^\n"},
      {"a label twice", "x: read\nx: goto x\n",
       "t.mc:2:1: error: the label \"x\" is defined twice\nx: goto x\n^\n"
       "t.mc:1:1: note: the first is here\nx: read\n^\n"},
      {"two rows for one entry", "goto fetch\nop 0: goto fetch\nop 0: goto fetch\n",
       "t.mc:3:1: error: a second row for op 0\nop 0: goto fetch\n^\n"
       "t.mc:2:1: note: the first is here\nop 0: goto fetch\n^\n"},
      {"the trap state has no row", "xop 8: read\n",
       "t.mc:1:5: error: xop 8 has no row: decode sends it to the trap state 34\nxop 8: read\n    "
       "^\n"},
      {"op 5 has no row", "op 5: read\n",
       "t.mc:1:4: error: op 5 has no row: decode sends ops 4..6 to \"undef opcode\"\nop 5: read\n  "
       " ^\n"},
      {"a place outside the control store", "@34 read\n",
       "t.mc:1:2: error: row 34 is outside the control store, rows 0..33\n@34 read\n ^\n"},
      {"only the ALU computes", "Mdr <- Pc + 1\n",
       "t.mc:1:13: error: only the ALU computes: write \"T <- Pc + 1\"\nMdr <- Pc + 1\n            "
       "^\n"},
      {"one register select per clock", "R[r1] <- R[r2]\n",
       "t.mc:1:10: error: one register select per clock: \"R[r2]\" and \"R[r1]\" need two\n"
       "R[r1] <- R[r2]\n         ^\n"},
      {"two jump targets", "goto fetch; goto 3 unless cond\n",
       "t.mc:1:18: error: a row has one next-address field: two different jump targets\n"
       "goto fetch; goto 3 unless cond\n                 ^\n"},
      {"a label that names no row", "goto fetch\nend:\n",
       "t.mc:2:1: error: the label \"end\" names no row: no row follows it\nend:\n^\n"},
      {"a byte that begins no word", "read \x01\n",
       "t.mc:1:6: error: unexpected \"\\x01\"\nread ?\n     ^\n"},
      {"an unknown directive", ".org 5\n",
       "t.mc:1:1: error: unknown directive \".org\"\n.org 5\n^\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Assembled a = assemble(c.source);
    EXPECT_FALSE(a.ok);
    if (c.messages.find('\n') == c.messages.size() - 1) {
      EXPECT_EQ(a.messages.substr(0, c.messages.size()), c.messages);  // the first line only
    } else {
      // The whole text is compared, so a second message set off by the same mistake fails the case
      // too.
      EXPECT_EQ(a.messages, c.messages);
    }
  }
  // A rule that an allow comment names but that does not exist: a warning, not silence.
  Assembled allowed = assemble("goto fetch  # allow: stale-bux\n");
  // A warning leaves ok true; only errors clear it.
  EXPECT_TRUE(allowed.ok);
  EXPECT_EQ(allowed.messages,
            "t.mc:1:1: warning: \"stale-bux\" in \"# allow:\" is no rule, so it silences nothing "
            "(did you mean \"stale-bus\"?)\ngoto fetch  # allow: stale-bux\n^\n");
}

// The first row is row 0 and the loop fills rows 1 to 31, so "far" lands on row 32, one past the
// largest number that five bits can hold (16 + 8 + 4 + 2 + 1 = 31). Exact equality also shows that
// the filler rows, which nothing jumps to, draw no message.
TEST(Microcode, AJumpReachesRows0To31Only) {
  std::string source = "goto far\n";
  for (int row = 1; row < 32; ++row) source += "goto fetch\n";
  source += "far: goto fetch\n";
  Assembled a = assemble(source);
  EXPECT_EQ(a.messages,
            "t.mc:1:6: error: the label \"far\" (row 32) is out of reach: the next-address field "
            "has 5 bits, rows 0..31\ngoto far\n     ^\n");
}

TEST(Microcode, InstructionDeclarations) {
  // No row is labelled fetch here, yet "goto fetch" assembles: the name needs no definition in the
  // source. The op 3 and xop 7 rows are there so that the instructions declared on those entries
  // have an implementation.
  Assembled a = assemble(
      ".instruction LDX r1, r2, k xop 7 clocks 8\n"
      ".instruction PRINT xop 8 r1 = 1\n"
      ".instruction BR c, ads op 3\n"
      "goto fetch\nxop 7: goto fetch\nop 3: goto fetch\n");
  ASSERT_TRUE(a.ok) << a.messages;
  // The references taken below index this vector, so a wrong size has to end the test here.
  ASSERT_EQ(a.program.instructions.size(), 3u);
  const instruction_form& ldx = a.program.instructions[0];
  EXPECT_EQ(ldx.mnemonic, "LDX");
  EXPECT_TRUE(ldx.entry.xop);
  EXPECT_EQ(ldx.entry.number, 7);
  // Operands keep the order of the declaration, which is how they are compared.
  EXPECT_EQ(ldx.operands, (std::vector<instruction_field>{
                              instruction_field::r1, instruction_field::r2, instruction_field::k}));
  EXPECT_EQ(ldx.clocks, 8);
  const instruction_form& print = a.program.instructions[1];
  // "r1 = 1" is a fixed field, kept as a pair of field and value apart from the operands, which
  // the instruction's user supplies.
  EXPECT_EQ(print.fixed,
            (std::vector<std::pair<instruction_field, int>>{{instruction_field::r1, 1}}));
  // clocks is empty when the declaration does not give a number, as opposed to holding 0.
  EXPECT_FALSE(print.clocks);

  // Fields are checked against the format that the entry implies: r1 is refused for op 0, since
  // format A has only r and ads, and k is refused for xop 3, since the low field is loaded for xop
  // 7 alone. The letters r and c name the same field, so "r, c" counts as naming it twice. Slots
  // are one per entry, except that xop 8 is divided further by the fixed value of r1.
  const struct {
    const char* declaration;
    const char* message;
  } errors[] = {
      {".instruction FOO x op 0",
       "t.mc:1:18: error: \"x\" is not an operand: the operands are r, c (a condition), ads, n (a "
       "number), r1, r2 and k"},
      {".instruction FOO r op 5",
       "t.mc:1:23: error: op 5 has no row: decode sends ops 4..6 to \"undef opcode\""},
      {".instruction FOO r1 op 0",
       "t.mc:1:18: error: the r1 field is not in format A: its fields are r (or c) and ads (or n)"},
      {".instruction FOO r1, k xop 3",
       "t.mc:1:22: error: the loader reads the low field k only for xop 7"},
      {".instruction FOO r, c op 0", "t.mc:1:21: error: the c field is named twice"},
      {".instruction FOO xop 8 r1 = 9", "t.mc:1:29: error: the r1 field holds 0..7"},
      {".instruction FOO op 0 clocks",
       "t.mc:1:23: error: expected a number of clocks after \"clocks\""},
      {".instruction op 0", "t.mc:1:14: error: expected the mnemonic of the instruction"},
      {".instruction A op 0\n.instruction A op 1",
       "t.mc:2:14: error: the instruction \"A\" is declared twice"},
      {".instruction A op 0\n.instruction B op 0",
       "t.mc:2:14: error: \"B\" takes op 0, which \"A\" already has: one instruction a slot"},
      {".instruction A xop 8 r1 = 1\n.instruction B xop 8 r1 = 1",
       "t.mc:2:14: error: \"B\" takes xop 8 with r1 = 1, which \"A\" already has: one "
       "instruction a slot"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.declaration);
    // The added row keeps the source from being declarations only, so the fault under test is the
    // one reported first.
    Assembled bad = assemble(std::string(e.declaration) + "\ngoto fetch\n");
    // Cutting at the first newline drops the copied source line, the caret and the notes that may
    // follow, such as the one pointing at the earlier declaration.
    EXPECT_EQ(bad.messages.substr(0, bad.messages.find('\n')), e.message);
  }
  // The note points at the first of two instructions of one slot; traps of two codes share.
  EXPECT_NE(assemble(".instruction A op 0\n.instruction B op 0\ngoto fetch\n")
                .messages.find("t.mc:1:1: note: \"A\" is declared here"),
            std::string::npos);
  // Only errors are ruled out here. The two traps differ in their r1 code, 0 and 1, and so do not
  // compete for a slot.
  EXPECT_EQ(assemble(".instruction A xop 8 r1 = 0\n.instruction B xop 8 r1 = 1\ngoto fetch\n")
                .messages.find("error"),
            std::string::npos);
}

// For the bus, the register selects, the ALU and p2, the higher position wins: T (10) beats Pc
// (6), and rx <- r2 (14) beats 12 and 13. Jumps do not follow the numbers: decode (30) beats goto
// (27), but goto beats goto unless cond (29). A change to these rules in the machine has to be
// matched in the wording here.
TEST(Microcode, Warnings) {
  const struct {
    const char* what;
    std::string source, first_line;
  } cases[] = {
      {"two bus sources", "bus <- Pc; bus <- T; goto fetch\n",
       "t.mc:1:1: warning: two sources of the bus: bus <- Pc (6) loses to bus <- T (10) "
       "[bus-sources]"},
      {"three register selects", "rx <- r; rx <- r1; rx <- r2; goto fetch\n",
       "t.mc:1:1: warning: three register selects: rx <- r (12) and rx <- r1 (13) lose to rx <- r2 "
       "(14) [register-selects]"},
      {"two ALU operations", "T <- p1; T <- p1 + 1; goto fetch\n",
       "t.mc:1:1: warning: two ALU operations: T <- p1 (20) loses to T <- p1 + 1 (23) "
       "[alu-operations]"},
      {"two sources of p2", "p2 <- muxi1; p2 <- bus; goto fetch\n",
       "t.mc:1:1: warning: two sources of p2: p2 <- muxi1 (18) loses to p2 <- bus (19) "
       "[p2-sources]"},
      {"a jump and decode", "goto fetch; decode\n",
       "t.mc:1:1: warning: decode (30) overrides goto (27) [jump-conflict]"},
      {"two jumps", "goto fetch; goto fetch unless cond\n",
       "t.mc:1:1: warning: goto (27) jumps whatever the condition of goto unless cond (29) "
       "[jump-conflict]"},
      {"a field that no jump reads", "decode; pos 31\n",
       "t.mc:1:1: warning: the next-address field (row 16) is read by no jump [unused-field]"},
      {"a jump to a row that holds nothing", "goto 7\n",
       "t.mc:1:6: warning: the jump goes to row 7, which holds nothing [jump-to-empty-row]"},
      {"a fall-through into nothing", "read\n",
       "t.mc:1:1: warning: this row (row 0) has no jump: it goes on to row 1, which holds nothing "
       "[fall-into-empty-row]"},
      {"a fall-through into the trap state", "goto fetch\n@33 read\n",
       "t.mc:2:5: warning: row 33 has no jump: it steps on into the trap state 34, which acts on "
       "the "
       "r1 field of Ir [step-into-trap]"},
      {"a fall-through elsewhere", "read\n@2 goto fetch\n@1 goto fetch\n",
       "t.mc:1:1: warning: this row (row 0) has no jump: it goes on to row 1, not to the row after "
       "it in the source [fall-elsewhere]"},
      {"an instruction without its row", ".instruction FOO r op 1\ngoto fetch\n",
       "t.mc:1:1: warning: no row implements FOO: row 6, where decode sends op 1, holds nothing "
       "[entry-without-row]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Assembled a = assemble(c.source);
    // The conflict is settled by a fixed rule, so the source still assembles; the warning only
    // tells that one of the actions has no effect or that control goes somewhere unexpected.
    EXPECT_TRUE(a.ok);
    // Some of these sources may draw further warnings, so just the first line is pinned.
    EXPECT_EQ(a.messages.substr(0, a.messages.find('\n')), c.first_line);
  }
}

TEST(Microcode, Placement) {
  // Rows without a jump pull the rows after them along; the others take the first free rows.
  Assembled a = assemble(
      "fetch: Mar <- Pc\n"         // row 0
      "  read; Pc <- Pc + 1\n"     // 1
      "  Ir <- Mdr; decode\n"      // 2
      "op 1: Mar <- ads\n"         // 6: the entry
      "  goto tail\n"              // 7: falls from 6
      "xop 7: T <- R[r2] + low\n"  // 29
      "  Mar <- T; goto fetch\n"   // 30
      "tail: write; goto fetch\n"  // 3: the first free row
      "@12 read\n"                 // 12
      "  goto fetch\n");           // 13
  ASSERT_TRUE(a.ok) << a.messages;
  // The rows are listed in source order, not in control store order, which is why the row of tail,
  // 3, comes after 30. Decode sends op 0 to row 3, but this source has no row for op 0, so the
  // place is free to take.
  std::vector<int> rows;
  for (const source_row& r : a.program.rows) rows.push_back(r.row);
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 6, 7, 29, 30, 3, 12, 13}));
  // count is the highest used row plus one, 30 + 1, not the ten rows written in the source.
  EXPECT_EQ(a.program.count, 31);

  // Rows without a jump must be followed directly by the next source row, and most failures here
  // come from that. With op 0 at row 3, four reads take rows 3, 4, 5 and 6, and row 6 is the entry
  // of op 1. From "@32 read" the block needs rows 32, 33 and 34, but the store ends at 33.
  const struct {
    const char* what;
    std::string source, first_line, also = "";  // `also` somewhere in the messages
  } errors[] = {
      {"two rows claim one place", "goto fetch\n@5 goto fetch\n@5 goto fetch\n",
       "t.mc:3:4: error: row 5 is claimed twice"},
      {"a block that collides with an entry",
       "goto fetch\nop 0: read\nread\nread\nread\nop 1: goto fetch\n",
       "t.mc:5:1: error: row 6 is claimed twice: this row must follow the row before it, which "
       "has no jump"},
      {"a block past the end", "goto fetch\n@32 read\nread\ngoto fetch\n",
       "t.mc:4:1: error: no row 34: the rows from row 32 on, each without a jump, run past the end "
       "of the control store"},
      {"more than 34 rows",
       std::string("goto fetch\n") +
           [] {
             std::string s;
             for (int i = 0; i < 34; ++i) s += "goto fetch\n";
             return s;
           }(),
       "t.mc:35:1: error: the source has 35 rows; the control store holds 34 (rows 0..33): this is "
       "the 35th, one too many"},
      {"more than 34 rows, one falling into an entry",
       std::string("goto fetch\nxop 6: read\n  read; goto fetch\nxop 7: goto fetch\n") +
           [] {
             std::string s;
             // The four rows above and these 31 also make 35, but the collision has to be reported
             // first, as the more useful cause: xop 6 begins at row 28 and falls into row 29, the
             // entry of xop 7.
             for (int i = 0; i < 31; ++i) s += "goto fetch\n";
             return s;
           }(),
       "t.mc:3:3: error: row 29 is claimed twice: this row must follow the row before it, which "
       "has no jump",
       "note: row 29 is also line 4, the entry of xop 7"},
      {"no room for a block",
       "goto fetch\n" +
           [] {
             std::string s;
             // This takes the 17 odd rows from 1 to 33, and with row 0 that is 18 of 34. The 16
             // free rows are the even ones from 2 to 32, no two of them adjacent, so a block of
             // two rows cannot be placed although there is room for its count.
             for (int i = 1; i < 34; i += 2) s += "@" + std::to_string(i) + " goto fetch\n";
             return s;
           }() +
           "read\ngoto fetch\n",
       "t.mc:19:1: error: no place for these 2 rows, each but the last without a jump: no 2 free "
       "rows follow each other in the control store; 18 of the 34 rows are taken (6 by the "
       "entries of decode slots); the longest run of free rows is 1"},
      {"an entry placed elsewhere", "goto fetch\nop 0: @4 goto fetch\n",
       "t.mc:2:1: error: op 0 is decoded to row 3, but the row is placed at 4"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.what);
    Assembled bad = assemble(e.source);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.messages.substr(0, bad.messages.find('\n')), e.first_line);
    // `also` checks a part of a later line, for the case whose first line does not name the other
    // claimant of the row.
    EXPECT_NE(bad.messages.find(e.also), std::string::npos) << bad.messages;
  }
}

TEST(Microcode, TheControlStoreFile) {
  Assembled a = assemble(
      "fetch: Mar <- Pc  # the fetch\n"
      "@3 T <- R[r1] + R[r2]; Mar <- R[r2]; Mdr <- Pc; read; write; goto fetch\n");
  // Row 3 asserts two sources of the bus, R[r2] (5) and Pc (6). That does not stop assembly, so ok
  // holds and both output forms can be checked on a crowded row.
  ASSERT_TRUE(a.ok) << a.messages;
  // The first number counts rows up to the highest one used, so the unused rows 1 and 2 are
  // written as zeros. Each row has 36 digits with position 0 on the left: row 0 has ones at 3 and
  // 6, for "Mar <- Pc". The source text after them loses its comment and is shortened with "..."
  // when long.
  EXPECT_EQ(control_store_file(a.program),
            "4   rows, assembled by mpsim-asm\n"
            " 0  000100100000000000000000000000000000  fetch: Mar <- Pc\n"
            " 1  000000000000000000000000000000000000\n"
            " 2  000000000000000000000000000000000000\n"
            " 3  000111100000001100100100110100000000  T <- R[r1] + R[r2]; Mar <- R[r2];...\n");
  // Unlike the file, the listing leaves out rows that hold nothing, names the source line and
  // gives the source text in full.
  EXPECT_EQ(microcode_listing(a.program),
            "row  positions                line  source\n"
            "  0  3 6                         1  fetch: Mar <- Pc\n"
            "  3  3 4 5 6 14 15 18 21 24 25 27    2  T <- R[r1] + R[r2]; Mar <- R[r2]; Mdr <- Pc; "
            "read; write; goto fetch\n");
}

// The bundled instruction set is its source: assembled, it is the control store file that
// the examples carry, byte for byte.
TEST(Microcode, TheBundledInstructionSetIsItsSource) {
  // MPSIM_SOURCE_DIR has to be defined by the build as the root of the source tree, since the test
  // reads the example files from there.
  const std::filesystem::path isa = std::filesystem::path(MPSIM_SOURCE_DIR) / "examples" / "isa";
  Assembled a = assemble(read_file((isa / "isa.mc").string()));
  // Comparing with no text at all means that even a warning in the bundled source fails the test.
  EXPECT_EQ(a.messages, "");
  // An edit to isa.mc that changes a row or its text needs mpgm.txt to be assembled again, or this
  // comparison fails.
  EXPECT_EQ(control_store_file(a.program), read_file((isa / "mpgm.txt").string()));
  // The number follows the .instruction lines of isa.mc and has to be raised when one is added.
  EXPECT_EQ(a.program.instructions.size(), 14u);
}

}  // namespace
}  // namespace mpsim::testing
