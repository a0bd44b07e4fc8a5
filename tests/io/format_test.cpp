/*
 * Compares the text that put_dec and put_hex write with what snprintf gives for the same value and
 * width. The helpers dec and hex turn the written buffer into a string. One test feeds them edge
 * values and seeded random ones, the other pins a few layouts by hand.
 */
#include "io/format.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace mpsim {
namespace {

std::string dec(std::int64_t v, int width) {
  char buf[32];
  return std::string(buf, put_dec(buf, v, width));
}
std::string hex(std::int32_t v, int width) {
  char buf[32];
  return std::string(buf, put_hex(buf, v, width));
}

// The hand-made layouts must be printf's, to the byte.
TEST(Format, MatchesPrintf) {
  std::mt19937_64 random(7);
  std::vector<std::int64_t> values = {0,         1,         -1,        9,        10,   99,
                                      999,       1000,      9999,      10000,    -999, -1000,
                                      INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN};
  // The bound keeps p *= 10 from overflowing: the last p used is 10^17, and the 10^18 that ends
  // the loop still fits.
  for (std::int64_t p = 10; p <= INT64_MAX / 10; p *= 10) {  // where a digit more begins
    for (std::int64_t v : {p - 1, p, -p, 1 - p}) values.push_back(v);
  }
  for (int i = 0; i < 20000; ++i) {
    // Shifting by 0 to 63 bits yields short numbers too; unshifted draws would nearly all have 18
    // or 19 digits.
    values.push_back(static_cast<std::int64_t>(random()) >> (random() % 64));
  }
  char expected[64];
  for (std::int64_t v : values) {
    std::snprintf(expected, sizeof expected, "%lld", static_cast<long long>(v));
    EXPECT_EQ(dec(v, 0), expected);
    std::snprintf(expected, sizeof expected, "%4lld", static_cast<long long>(v));
    EXPECT_EQ(dec(v, 4), expected);
    auto w = static_cast<std::int32_t>(v);
    std::snprintf(expected, sizeof expected, "%4x", static_cast<unsigned>(w));
    EXPECT_EQ(hex(w, 4), expected);
  }
}

TEST(Format, Examples) {
  EXPECT_EQ(dec(5, 4), "   5");
  EXPECT_EQ(dec(-5, 4), "  -5");
  EXPECT_EQ(dec(-12345, 4), "-12345");
  EXPECT_EQ(hex(-1, 4), "ffffffff");
  EXPECT_EQ(hex(0x2c05, 4), "2c05");
  EXPECT_EQ(hex(7, 4), "   7");
}

}  // namespace
}  // namespace mpsim
