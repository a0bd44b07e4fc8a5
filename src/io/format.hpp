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

// Up to 4 blanks of padding. (The line buffer always has room for 4 more bytes.)
inline char* pad(char* p, int blanks) {
  if (blanks <= 0) return p;
  std::memcpy(p, "    ", 4);
  return p + blanks;
}

// Signed decimal, right-aligned in `width` (at most 4) columns; a longer number takes what it
// needs. The digits are written in place from the right, two at a time: the trace line is
// mostly numbers, most of them small.
inline char* put_dec(char* p, std::int64_t v, int width = 0) {
  if (v >= 0 && v < 10 && width <= 1) {
    *p = static_cast<char>('0' + v);
    return p + 1;
  }
  static constexpr char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  static constexpr std::uint64_t powers[] = {1,
                                             10,
                                             100,
                                             1000,
                                             10000,
                                             100000,
                                             1000000,
                                             10000000,
                                             100000000,
                                             1000000000,
                                             10000000000,
                                             100000000000,
                                             1000000000000,
                                             10000000000000,
                                             100000000000000,
                                             1000000000000000,
                                             10000000000000000,
                                             100000000000000000,
                                             1000000000000000000,
                                             10000000000000000000u};
  std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  int n = 1;
  while (n < 20 && u >= powers[n]) ++n;
  p = pad(p, width - n - (v < 0));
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

// Lower-case hexadecimal of the 32-bit pattern, right-aligned in `width` (at most 4) columns.
inline char* put_hex(char* p, std::int32_t v, int width = 0) {
  static constexpr char digits[] = "0123456789abcdef";
  std::uint32_t u = static_cast<std::uint32_t>(v);
  int n = (std::bit_width(u | 1) + 3) / 4;
  p = pad(p, width - n);
  for (char* d = p + n; d != p; u >>= 4) *--d = digits[u & 15];
  return p + n;
}

}  // namespace mpsim
