/*
 * Runs loadprogram on object text held in strings and checks what it leaves behind: the words in
 * memory, the dump request in core, start and nbyte, the console line, and the error or warning in
 * the result. The tests go through load, which starts from a fresh Machine, so whatever a test
 * finds there comes from its own text. Tables cover good records, dump requests and faulty files;
 * separate tests cover the limit on tag words, a missing end record and a very long tag word.
 */
#include "io/object_file.hpp"

#include <gtest/gtest.h>

#include <map>

#include "test_support.hpp"

namespace mpsim {
namespace {

using testing::Captured;
using testing::TextOf;

struct Loaded {
  Machine m{};
  LoadResult result;
  std::string output;
};

// The console text is taken only after loadprogram has returned. Both helpers end with this
// function, so what the tests need later travels in Loaded.
Loaded load(const std::string& text) {
  Loaded l;
  Captured console;
  TextOf in(text);
  l.result = loadprogram(l.m, in.file(), console.out());
  l.output = console.text();
  return l;
}

// Operands are shifted to their fields and ORed, not added or masked. "i 1 3 5" gives 0x2000 |
// 0xc00 | 5 = 0x2c05. In "i 1 9 0" the 9 becomes 0x2400, whose top bit is already set by op 1, so
// the word is 0x2400, where a sum would be 0x4400.
TEST(LoadProgram, RecordsFillMemory) {
  const struct {
    const char* what;
    std::string text;
    std::map<int, word> memory;  // every other word stays 0
    word next;                   // the address in the load message
  } cases[] = {
      {"only an end record", "e", {}, 0},
      {"data records", "w 5 w 6 e", {{0, 5}, {1, 6}}, 2},
      {"an address record", "a 100 w 1 e", {{100, 1}}, 101},
      {"an address record alone", "a 50 e", {}, 50},
      {"an address beyond memory that stores nothing", "a -3000 e", {}, -3000},
      {"format A", "i 1 3 5 e", {{0, 0x2c05}}, 1},
      {"format B reads four operands", "i 7 3 2 5 e", {{0, 0xe6a8}}, 1},
      {"format B with xop 7 reads five", "i 7 7 1 2 5 e", {{0, 0xee55}}, 1},
      {"an operand wider than its field sets the bits above", "i 1 9 0 e", {{0, 0x2400}}, 1},
      {"a negative operand sets every bit above it", "i 2 0 -1 w -1 e", {{0, -1}, {1, -1}}, 2},
      {"bits shifted past bit 31 are lost", "i 7 0 0 1073741824 e", {{0, 0xe000}}, 1},
      {"op 15 is packed as format A", "i 15 0 1 e", {{0, 0x1e001}}, 1},
      {"tag words act by their first letter",
       "word 4 address 9 word 8 end w 1",
       {{0, 4}, {9, 8}},
       10},
      {"upper case, digits and signs are ignored tag words", "W 5 E +3 w 1 e", {{0, 1}}, 1},
      {"a tag word's tail is not an operand", "w5 7 e", {{0, 7}}, 1},
      {"an operand ends at its first non-digit", "w 12x e", {{0, 12}}, 1},
      {"a plus sign", "w +5 e", {{0, 5}}, 1},
      {"the limits of a machine word",
       "w 2147483647 w -2147483648 e",
       {{0, INT32_MAX}, {1, INT32_MIN}},
       2},
      {"records run over lines, any white space", "w\n\t5\f\vw\r\n6\ne", {{0, 5}, {1, 6}}, 2},
      {"a trace record changes nothing", "t w 3 trace e", {{0, 3}}, 1},
      {"character 26 ends the text", "w 1 e\x1aw 2", {{0, 1}}, 1},
      {"the top of memory", "a 1023 w 9 e", {{1023, 9}}, 1024},
      {"a byte above 127 matches no tag", "\xe9 4 w 1 e", {{0, 1}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded l = load(c.text);
    // gtest evaluates the streamed text only when the assertion fails, so error is dereferenced
    // just when it holds something.
    ASSERT_FALSE(l.result.error) << l.result.error->problem;
    EXPECT_FALSE(l.result.warning);
    // The sweep covers the whole memory, so a stray store at a wrong address fails the case even
    // if the right word was written as well.
    for (int a = 0; a < memory_words; ++a) {
      auto it = c.memory.find(a);
      EXPECT_EQ(l.m.M[a], it == c.memory.end() ? 0 : it->second) << "address " << a;
    }
    // The message gives the address where the next word would go, not that of the last word
    // stored: "a 100 w 1 e" prints 101, and "a 50 e", which stores nothing, prints 50.
    EXPECT_EQ(l.output, "load program, last address " + std::to_string(c.next) + "\n");
    EXPECT_EQ(l.m.core, 0);
  }
}

TEST(LoadProgram, TheThousandthTagWordEndsLoading) {
  std::string ignored;
  // "x" starts no record and takes no operand, so each one uses up exactly one tag word and the
  // next word is the 1000th.
  for (int i = 0; i < 999; ++i) ignored += "x ";
  Loaded before = load(ignored + "w 1 w 2 e");  // the 1000th tag word still acts
  EXPECT_EQ(before.m.M[0], 1);
  EXPECT_EQ(before.m.M[1], 0);
  EXPECT_EQ(before.output, "load program, last address 1\n");
  Loaded after = load(ignored + "x w 1 e");  // the rest is never read
  EXPECT_EQ(after.m.M[0], 0);
  // Stopping at the limit is not reported as a missing end record, although the "e" was not
  // reached.
  EXPECT_FALSE(after.result.warning);
  EXPECT_EQ(after.output, "load program, last address 0\n");
}

// A dump record sets core to 1 and keeps its two operands in start and nbyte; without one all
// three stay 0. The range is checked only for a positive count, so "d 2000 -1" is accepted and
// stored as written.
TEST(LoadProgram, DumpRequests) {
  const struct {
    std::string text;
    word core, start, nbyte;
  } cases[] = {
      {"e", 0, 0, 0},
      {"d 10 3 e", 1, 10, 3},
      {"d 10 3 d 20 4 e", 1, 20, 4},  // the later one holds
      {"d 10 0 e", 1, 10, 0},
      {"d 0 1024 e", 1, 0, 1024},
      {"d -5 0 e", 1, -5, 0},  // no words, so no range to check
      {"d 2000 -1 e", 1, 2000, -1},
      {"dump 1023 1 e", 1, 1023, 1},
  };
  for (const auto& c : cases) {
    Loaded l = load(c.text);
    ASSERT_FALSE(l.result.error) << c.text << ": " << l.result.error->problem;
    EXPECT_EQ(l.m.core, c.core) << c.text;
    EXPECT_EQ(l.m.start, c.start) << c.text;
    EXPECT_EQ(l.m.nbyte, c.nbyte) << c.text;
  }
}

TEST(LoadProgram, BadFilesPrintNothing) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      // Each names the word that began the record, and its line: a comment word that starts a
      // record shows as the cause.
      {"w\nx",
       "mpsim: in.obj:2: the word \"w\" on line 1 starts a data record; its value \"x\" on line 2 "
       "is not a number"},
      {"#a comment: add one\n1 2",
       "mpsim: in.obj:1: the word \"add\" on line 1 starts an address record; its address \"one\" "
       "on line 1 is not a number"},
      {"i 1 -x 3",
       "mpsim: in.obj:1: the word \"i\" on line 1 starts an instruction record; its r \"-x\" on "
       "line 1 is not a number"},
      {"i 7 3 2 -",
       "mpsim: in.obj:1: the word \"i\" on line 1 starts an instruction record; its r2 \"-\" on "
       "line 1 is not a number"},
      {"again\n\n  +2147483648",
       "mpsim: in.obj:3: the word \"again\" on line 1 starts an address record; its address "
       "\"+2147483648\" on line 3 is beyond the range of a machine word"},
      {"w 2147483648",
       "mpsim: in.obj:1: the word \"w\" on line 1 starts a data record; its value \"2147483648\" "
       "on line 1 is beyond the range of a machine word"},
      {"w -2147483649",
       "mpsim: in.obj:1: the word \"w\" on line 1 starts a data record; its value \"-2147483649\" "
       "on line 1 is beyond the range of a machine word"},
      {"w " + std::string(24, '7'),
       "mpsim: in.obj:1: the word \"w\" on line 1 starts a data record; its value "
       "\"777777777777777777777777\" on line 1 is beyond the range of a machine word"},
      {"w x" + std::string(24, 'y') + " e",
       "mpsim: in.obj:1: the word \"w\" on line 1 starts a data record; its value \"x" +
           std::string(23, 'y') + "...\" on line 1 is not a number"},
      {"w" + std::string(30, 'z') + " \x01\x02",
       "mpsim: in.obj:1: the word \"w" + std::string(23, 'z') +
           "...\" on line 1 starts a data record; its value \"\\x01\\x02\" on line 1 is not a "
           "number"},
      {"w 1\nw",
       "mpsim: in.obj:2: the word \"w\" on line 2 starts a data record; the file ends "
       "before its value"},
      {"i 7 7 1 2",
       "mpsim: in.obj:1: the word \"i\" on line 1 starts an instruction record; the "
       "file ends before its low field"},
      {"i 1\n3",
       "mpsim: in.obj:1: the word \"i\" on line 1 starts an instruction record; the file "
       "ends before its ads"},
      {"done 5",
       "mpsim: in.obj:1: the word \"done\" on line 1 starts a dump record; the file ends "
       "before its word count"},
      {"a",
       "mpsim: in.obj:1: the word \"a\" on line 1 starts an address record; the file ends "
       "before its address"},
      {"a 1024 w 1 e",
       "mpsim: in.obj:1: the word \"w\" on line 1 starts a data record; it stores at address 1024, "
       "outside memory 0..1023"},
      {"a 1023 w 1\ni 0 0 0 e",
       "mpsim: in.obj:2: the word \"i\" on line 2 starts an instruction record; it stores at "
       "address 1024, outside memory 0..1023"},
      {"d 1020 5 e",
       "mpsim: in.obj:1: the word \"d\" on line 1 starts a dump record; the dump of 5 words from "
       "address 1020 leaves memory 0..1023"},
      {"d -1 2 e",
       "mpsim: in.obj:1: the word \"d\" on line 1 starts a dump record; the dump of 2 words from "
       "address -1 leaves memory 0..1023"},
      {"d 2147483647 1 e",
       "mpsim: in.obj:1: the word \"d\" on line 1 starts a dump record; the dump of 1 words from "
       "address 2147483647 leaves memory 0..1023"},
  };
  for (const auto& c : cases) {
    Loaded l = load(c.text);
    ASSERT_TRUE(l.result.error) << c.text;
    EXPECT_EQ(describe("mpsim", *l.result.error), c.message);
    // The load message is held back even if good records came first, as in "w 1\nw".
    EXPECT_EQ(l.output, "");
  }
}

// A missing end record is a warning, not an error, so the words before it stay loaded. In the last
// text, character 26 ends the input before the "e" is seen, which therefore does not count.
TEST(LoadProgram, AFileWithoutAnEndRecordLoadsWithAWarning) {
  for (const std::string text : {"", "w 4", "w 4\n\n\n", "w 4 \x1a e"}) {
    Loaded l = load(text);
    ASSERT_FALSE(l.result.error);
    ASSERT_TRUE(l.result.warning) << text;
    EXPECT_EQ(describe("mpsim", *l.result.warning),
              "mpsim: in.obj: warning: the file ends without an end record; loading stops there");
    EXPECT_EQ(l.output,
              text.empty() ? "load program, last address 0\n" : "load program, last address 1\n");
  }
}

// The ten million characters must be taken as one word. If the word were split, its next piece
// would be read as the value and rejected as not a number, instead of 42.
TEST(LoadProgram, ALongTagWordActsByItsFirstCharacter) {
  Loaded l = load("w" + std::string(10'000'000, 'x') + " 42 e");
  EXPECT_EQ(l.m.M[0], 42);
}

}  // namespace
}  // namespace mpsim
