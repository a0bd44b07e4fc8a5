// "Did you mean": the slips a hand makes find their word; words meant as written, or near
// several, find none.
#include "source/suggest.hpp"

#include <gtest/gtest.h>

namespace mpsim {
namespace {

TEST(Suggest, TheNearestKnownWord) {
  const std::vector<std::string_view> words = {"fetch", "read", "write", "Pc", "p1",
                                               "Mdr",   "R0",   "R1",    "rx", "stale-bus"};
  const struct {
    const char* word;
    const char* nearest;
  } cases[] = {
      {"fech", "fetch"},           // a letter missing
      {"fettch", "fetch"},         // one too many
      {"raed", "read"},            // two swapped
      {"wrtie", "write"},          // two swapped in a longer word
      {"wtire", "write"},          // two letters apart swapped: the same letters
      {"PC", "Pc"},                // another case before any slip: not "p1"
      {"mdr", "Mdr"},              // another case
      {"Mdd", "Mdr"},              // a letter wrong
      {"stale-bux", "stale-bus"},  // in a rule name
      {"fetch", ""},               // known: meant as written
      {"p1", ""},                  // known, however near "Pc"
      {"R8", ""},                  // another number: meant as written, not R0 or rx
      {"JMP", ""},                 // a short word that begins otherwise
      {"x", ""},                   // one letter is near everything
      {"xyzzy", ""},               // near nothing
      {"wriet-all", ""},           // too many slips
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(nearest_word(c.word, words), c.nearest);
  }
  EXPECT_EQ(did_you_mean("fech", words), " (did you mean \"fetch\"?)");
  EXPECT_EQ(did_you_mean("xyzzy", words), "");
}

}  // namespace
}  // namespace mpsim
