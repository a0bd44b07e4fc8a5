// Number layouts of the console lines, written by hand into a line buffer: "%d", "%4d" and
// "%4x" as printf gives them. Each returns the position after what it wrote.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace mpsim {

inline char* put_text(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

// Signed decimal, right-aligned in `width` columns; a longer number takes what it needs.
// The digits are written in place from the right, two at a time: the trace line is mostly
// numbers.
inline char* put_dec(char* p, std::int64_t v, int width = 0) {
  static constexpr char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  int n = 1;
  for (std::uint64_t limit = 10; n < 20 && u >= limit; limit *= 10) ++n;
  for (int pad = width - n - (v < 0); pad > 0; --pad) *p++ = ' ';
  if (v < 0) *p++ = '-';
  char* d = p + n;
  for (; u >= 100; u /= 100) {
    d -= 2;
    std::memcpy(d, pairs + 2 * (u % 100), 2);
  }
  if (u >= 10) {
    std::memcpy(d - 2, pairs + 2 * u, 2);
  } else {
    d[-1] = static_cast<char>('0' + u);
  }
  return p + n;
}

// Lower-case hexadecimal of the 32-bit pattern, right-aligned in `width` columns.
inline char* put_hex(char* p, std::int32_t v, int width = 0) {
  std::uint32_t u = static_cast<std::uint32_t>(v);
  int n = (std::bit_width(u | 1) + 3) / 4;
  for (int pad = width - n; pad > 0; --pad) *p++ = ' ';
  for (int i = n - 1; i >= 0; --i, u >>= 4) p[i] = "0123456789abcdef"[u & 15];
  return p + n;
}

}  // namespace mpsim
