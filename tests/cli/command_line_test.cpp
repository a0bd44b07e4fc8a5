// The reading of a command line by its table, GNU's way, as a table of command lines and what
// each gives: the options with their values, the operands, or the status it stops with.
#include "cli/command_line.hpp"

#include <gtest/gtest.h>

namespace mpsim {
namespace {

enum { output, listing, format, roster, roster_key };

const command_line example{"prog",
                           "usage: prog\n",
                           {{output, 'o', "output", "OUT", "", "out"},
                            {listing, 'l', "listing", "", "", "list"},
                            {format, '\0', "format", "F", "text json", "format"},
                            {roster_key, '\0', "roster-key", "C", "", "key"},
                            {roster, '\0', "roster", "FILE", "", "roster"}}};

TEST(CommandLine, ReadsGnuSpellings) {
  const struct {
    std::vector<std::string> args;
    std::optional<int> status;
    std::string got;  // "key=value" of each option, then "| operands"
  } cases[] = {
      {{"--output=a", "x"}, std::nullopt, "0=a | x"},
      {{"--output", "a", "x"}, std::nullopt, "0=a | x"},
      {{"-oa", "x"}, std::nullopt, "0=a | x"},
      {{"-lo", "a", "x"}, std::nullopt, "1= 0=a | x"},
      {{"x", "-l", "y"}, std::nullopt, "1= | x y"},  // options after operands are options
      {{"--", "-l", "-"}, std::nullopt, "| -l -"},
      {{"-"}, std::nullopt, "| -"},
      {{"--lis"}, std::nullopt, "1= |"},           // a prefix of one
      {{"--roster", "r"}, std::nullopt, "3=r |"},  // whole, though it begins another
      {{"--format=json"}, std::nullopt, "2=json |"},
      {{"--ros", "r"}, 2, ""},     // begins two
      {{"--format=xml"}, 2, ""},   // not one of its values
      {{"--listing=yes"}, 2, ""},  // a flag
      {{"-o"}, 2, ""},             // no value
      {{"--bogus"}, 2, ""},
      {{"-q"}, 2, ""},
      {{"-h"}, 0, ""},
      {{"--version"}, 0, ""},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    std::vector<char*> argv = {const_cast<char*>("prog")};
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    std::vector<given_option> options;
    std::vector<std::string> operands;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const std::optional<int> status =
        parse_command_line(example, static_cast<int>(argv.size()), argv.data(), options, operands);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status);
    if (status == 2) {
      EXPECT_EQ(err.substr(err.find('\n') + 1), "Try 'prog --help' for more information.\n");
      EXPECT_EQ(out, "");
      continue;
    }
    if (status) continue;
    std::string got;
    for (const given_option& o : options) got += std::to_string(o.key) + "=" + o.value + " ";
    got += "|";
    for (const std::string& o : operands) got += " " + o;
    EXPECT_EQ(got, c.got);
  }
}

}  // namespace
}  // namespace mpsim
