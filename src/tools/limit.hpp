// Numbers on the command line: --limit N, alike in mpsim and mpsim-debug, a number of
// microsteps; and the counts that options take within bounds (-j N, --bound N).
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

// N, or none where `text` is no count of microsteps.
inline std::optional<std::uint64_t> limit_of(const char* text) {
  std::int64_t n = -1;
  const char* end = text + std::strlen(text);
  auto [at, error] = std::from_chars(text, end, n);
  if (error != std::errc() || at != end || n < 0) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

// N where `text` is a whole decimal number least..most, else none.
inline std::optional<int> count_in(const char* text, int least, int most) {
  int n = 0;
  const char* end = text + std::strlen(text);
  auto [at, error] = std::from_chars(text, end, n);
  if (error != std::errc() || at != end || at == text || n < least || n > most) return std::nullopt;
  return n;
}
