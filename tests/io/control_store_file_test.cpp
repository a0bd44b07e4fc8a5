/*
 * Feeds texts to readmpgm and compares the control store it leaves with the expected rows, byte
 * for byte. A case's text becomes a file through TextOf, read() loads it into a zeroed Machine,
 * and row_of() takes each row back out as a string. Inputs that must fail call readmpgm directly,
 * and the message that describe() makes of the error is compared whole.
 */
#include "io/control_store_file.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace mpsim {
namespace {

using testing::row_line;
using testing::TextOf;

// The explicit length keeps zero bytes in the string, so a short row differs from one padded with
// other characters.
std::string row_of(const Machine& m, int i) { return std::string(m.ms[i], row_positions); }

// The 36 bytes a row holds: the given characters, then zero bytes.
std::string held(const std::string& chars) {
  // chars may have at most 36 characters: with more, the unsigned subtraction wraps and the string
  // constructor throws. "10\n" gets 33 zero bytes.
  return chars + std::string(row_positions - chars.size(), '\0');
}

const std::string ones = std::string(36, '1');

// EXPECT, since ASSERT cannot be used in a function that returns a value; a failed load still
// hands back the machine for comparison.
Machine read(const std::string& text) {
  Machine m{};
  TextOf in(text, "mpgm.txt");
  auto error = readmpgm(m, in.file());
  EXPECT_FALSE(error) << error->problem;
  return m;
}

// One read takes at most 79 characters, line feed included. In the 100-character line, 4 spaces,
// 36 ones and 39 dashes fill the first read; the next starts at wxyz, which falls in the four
// skipped columns, so row 1 begins at a. Text also stays from one read to the next: a blank line
// overwrites only the first two characters, so columns 4 on still hold the line before, even the
// count line.
TEST(ReadMpgm, RowLines) {
  const struct {
    const char* what;
    // A std::string, because one text holds a zero byte and is built with its length, 11.
    std::string text;
    std::vector<std::string> rows;  // rows 0.. as held; every later row is all zero bytes
  } cases[] = {
      {"three rows",
       "3\n" + row_line({0}) + row_line({35}) + row_line({}),
       {held("1" + std::string(35, '0')), held(std::string(35, '0') + "1"),
        held(std::string(36, '0'))}},
      {"count 0 reads nothing", "0\n" + row_line({1}), {}},
      {"a negative count reads nothing", "-5\n" + row_line({1}), {}},
      {"text after the count; lines past the count unread",
       " \t+2 rows\n1111" + ones + "1\n" + row_line({}) + row_line({3}),
       {ones, std::string(36, '0')}},
      {"characters 0..3 and from 40 on hold no position",
       "1\n1111" + std::string(36, '0') + "1111\n",
       {std::string(36, '0')}},
      {"a 39-character line keeps its line feed in position 35",
       "1\n    " + std::string(35, '1') + "\n",
       {std::string(35, '1') + "\n"}},
      {"a 20-character line",
       "1\n    " + std::string(16, '1') + "\n",
       {held(std::string(16, '1') + "\n")}},
      {"a 3-character line holds nothing", "1\nabc\n", {held("")}},
      {"a blank line repeats the row before",
       "4\n    10\n\nab\nxy\n",
       {held("10\n"), held("10\n"), held("10\n"), held("10\n")}},
      {"a blank first row line takes what the count line left",
       "2  abcdefgh\n\n",
       {held("bcdefgh\n"), held("bcdefgh\n")}},
      {"a blank first row line after a short count line", "1\n\n", {held("")}},
      {"the file ends before the count: the rows repeat",
       "3\n    1",
       {held("1"), held("1"), held("1")}},
      {"a count line of more than 78 characters",
       "2" + std::string(77, ' ') + "XXXX1111\n" + row_line({0}) + row_line({1}),
       {held("111\n"), row_line({0}).substr(4, 36)}},
      {"a row line of 100 characters fills two rows",
       "3\n    " + ones + std::string(39, '-') + "wxyzabcdefghijklmnopq\n" + row_line({2}) +
           row_line({3}),
       {ones, held("abcdefghijklmnopq\n"), row_line({2}).substr(4, 36)}},
      {"CR LF reads like LF, also at 78 characters",
       "2\r\n    " + ones + std::string(38, '-') + "\r\n" + row_line({5}),
       {ones, row_line({5}).substr(4, 36)}},
      {"a carriage return anywhere is dropped", "1\n    1\r1\r\n", {held("11\n")}},
      {"character 26 ends the text",
       "2\n" + row_line({0}) + "\x1a" + row_line({1}),
       {row_line({0}).substr(4, 36), row_line({0}).substr(4, 36)}},
      {"a zero byte ends the row",
       std::string("1\n    1\0"
                   "11\n",
                   11),
       {held("1")}},
      {"other bytes are held as they are",
       std::string("1\n    1\xff\x01 x\n"),
       {held("1\xff\x01 x\n")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m = read(c.text);
    // Going through all the rows, not just those listed, also catches a write past the count.
    for (int i = 0; i < control_store_rows; ++i) {
      std::string expected = i < static_cast<int>(c.rows.size()) ? c.rows[i] : held("");
      EXPECT_EQ(row_of(m, i), expected) << "row " << i;
    }
  }
}

TEST(ReadMpgm, ThirtyFourRows) {
  std::string text = "34\n";
  // One line more than the count, each with its 1 in another position, so a row shifted or read
  // twice shows.
  for (int i = 0; i < 35; ++i) text += row_line({i % 36});
  Machine m = read(text);
  for (int i = 0; i < 34; ++i) EXPECT_EQ(row_of(m, i), row_line({i % 36}).substr(4, 36));
}

// The count must stand on the first line, and 34 is the most it may be. A number of 1000 digits
// must be refused as too large, not wrapped, and is quoted cut short.
TEST(ReadMpgm, BadCountLines) {
  const struct {
    std::string text;
    const char* problem;
  } cases[] = {
      {"", "the file is empty; its first line must hold the row count"},
      {"x\n", "the count line holds no row count"},
      {"\n3\n", "the count line holds no row count"},
      {"-\n", "the count line holds no row count"},
      {"35\n", "row count 35 is above 34"},
      {std::string(1000, '9'), "row count 99999999999999999999... is above 34"},
  };
  for (const auto& c : cases) {
    Machine m{};
    TextOf in(c.text, "mpgm.txt");
    auto error = readmpgm(m, in.file());
    // ASSERT, because the next line dereferences the error.
    ASSERT_TRUE(error) << c.text;
    EXPECT_EQ(describe("mpsim", *error), std::string("mpsim: mpgm.txt:1: ") + c.problem);
  }
}

TEST(ReadMpgm, FilesThatCannotBeRead) {
  TextFile missing("/nonexistent/mpgm.txt");
  ASSERT_TRUE(missing.failed());
  EXPECT_EQ(describe("mpsim", missing.failure()),
            "mpsim: /nonexistent/mpgm.txt: cannot open: No such file or directory");

  // On Linux a directory opens for reading and only the read fails, so this error comes from
  // readmpgm and names no line.
  TextFile directory("/");
  ASSERT_FALSE(directory.failed());
  Machine m{};
  auto error = readmpgm(m, directory);
  ASSERT_TRUE(error);
  EXPECT_EQ(describe("mpsim", *error), "mpsim: /: cannot read: Is a directory");
}

}  // namespace
}  // namespace mpsim
