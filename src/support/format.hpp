// Number layouts of the console lines, written by hand into a line buffer: "%d", "%4d" and
// "%4x" as printf gives them. Each returns the position after what it wrote.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace mpsim {

inline char* put_text(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

// Signed decimal, right-aligned in `width` columns; a longer number takes what it needs.
inline char* put_dec(char* p, std::int64_t v, int width = 0) {
  char digits[20];
  int n = 0;
  std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  for (int pad = width - n - (v < 0); pad > 0; --pad) *p++ = ' ';
  if (v < 0) *p++ = '-';
  while (n > 0) *p++ = digits[--n];
  return p;
}

// Lower-case hexadecimal of the 32-bit pattern, right-aligned in `width` columns.
inline char* put_hex(char* p, std::int32_t v, int width = 0) {
  char digits[8];
  int n = 0;
  std::uint32_t u = static_cast<std::uint32_t>(v);
  do {
    digits[n++] = "0123456789abcdef"[u & 15];
    u >>= 4;
  } while (u != 0);
  for (int pad = width - n; pad > 0; --pad) *p++ = ' ';
  while (n > 0) *p++ = digits[--n];
  return p;
}

}  // namespace mpsim
