// The machine word: 32-bit two's complement. Arithmetic on it wraps modulo 2^32.
#pragma once

#include <cstdint>

namespace mpsim {

using word = std::int32_t;

// Wrapping arithmetic on machine words, done on the unsigned pattern.
constexpr word wrap_add(word a, word b) {
  return static_cast<word>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr word wrap_sub(word a, word b) {
  return static_cast<word>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace mpsim
