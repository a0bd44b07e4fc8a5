// What the prover's and the search's tests share: a design from its source, a source edited,
// and random states of an instruction to run both on.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "control/microstep.hpp"
#include "equiv/prover.hpp"
#include "microcode/assembler.hpp"
#include "test_support.hpp"
#include "testing/runner.hpp"

namespace mpsim {

inline microprogram_under_test from_source(const std::string& text) {
  Diagnostics d;
  const microprogram p = assemble_microcode(Source("design.mc", text), d);
  EXPECT_FALSE(d.has_errors()) << text;
  microprogram_under_test u;
  std::memcpy(u.ms, p.ms, sizeof u.ms);
  static Machine decoding;
  std::memcpy(decoding.ms, p.ms, sizeof decoding.ms);
  u.store = decode_control_store(decoding);
  return u;
}

inline std::string edited(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A random state at row 0 whose instruction word at M[Pc] falls in `slot` (and its trap code).
inline Machine random_state(testing::Random& rnd, const slot_result& slot) {
  Machine m{};
  for (word& r : m.R) r = rnd.any_word();
  for (int a = 0; a < memory_words; a += 1 + rnd.below(40)) m.M[a] = rnd.any_word();
  m.Pc = rnd.below(1024);
  m.M[m.Pc] = slot.word_in(static_cast<word>(rnd.below(1 << 16)) |
                           (rnd.below(2) ? static_cast<word>(0x7fff0000) : 0));
  m.Ir = rnd.any_word(), m.Mar = rnd.any_word(), m.Mdr = rnd.any_word(), m.T = rnd.any_word();
  m.p1 = rnd.any_word(), m.p2 = rnd.any_word(), m.muxi1 = rnd.any_word(), m.bus = rnd.any_word();
  m.Z = rnd.below(2), m.S = rnd.below(2), m.rx = rnd.below(8);
  return m;
}

}  // namespace mpsim
