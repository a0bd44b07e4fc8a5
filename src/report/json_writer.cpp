/*
 * Builds JSON by appending to one string, with no tree behind it. Keys and values first pass
 * through separate(), which decides on the comma from first_, a stack with one flag per open
 * container, and after_key_. The text comes out in call order, so the caller must make its calls
 * in document order and close what it opens.
 */
#include "report/json_writer.hpp"

#include <cmath>
#include <cstdio>

namespace mpsim {

namespace {

// The length of the UTF-8 sequence that starts at s[i], or 0 when none does.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  // The high bits of the lead byte give the length: 0xE2 >> 4 is 14, so E2 82 AC counts as three
  // bytes. A continuation byte, or 0xF8 and up, gives 0.
  const std::size_t n = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) >> 6) != 2) return 0;
  }
  // No overlong forms, no surrogates, nothing past U+10FFFF.
  if (n == 2 && c < 0xC2) return 0;
  if (n == 3 && ((c == 0xE0 && b(i + 1) < 0xA0) || (c == 0xED && b(i + 1) >= 0xA0))) return 0;
  if (n == 4 && ((c == 0xF0 && b(i + 1) < 0x90) || c > 0xF4 || (c == 0xF4 && b(i + 1) >= 0x90)))
    return 0;
  return n;
}

}  // namespace

void json_writer::separate() {
  if (after_key_) {
    // The key already wrote the comma where one was due. In {"a":1,"b":2}, key a finds the flag
    // true and clears it; key b finds it false and adds the comma.
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

json_writer& json_writer::open(char c) {
  separate();
  out_ += c;
  first_.push_back(true);
  return *this;
}

json_writer& json_writer::close(char c) {
  out_ += c;
  // Uncovers the flag of the enclosing container, which open() cleared through separate(), so the
  // next sibling gets its comma. Needs an open container.
  first_.pop_back();
  return *this;
}

json_writer& json_writer::key(std::string_view k) {
  // Written as a string value, for the same comma and escapes. after_key_ must be set afterwards,
  // or the key itself would use it up.
  value(k);
  out_ += ':';
  after_key_ = true;
  return *this;
}

json_writer& json_writer::value(std::string_view s) {
  separate();
  static constexpr char hex[] = "0123456789abcdef";
  out_ += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out_ += '\\';
      out_ += static_cast<char>(c);
    } else if (c == '\n') {
      out_ += "\\n";
    } else if (c == '\t') {
      out_ += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out_ += std::string("\\u00") + hex[c >> 4] + hex[c & 15];
    } else if (c >= 0x80) {
      const std::size_t n = utf8_length(s, i);
      out_ += n == 0 ? "\\ufffd" : std::string(s.substr(i, n));
      i += n == 0 ? 1 : n;
      continue;
    } else {
      out_ += static_cast<char>(c);
    }
    ++i;
  }
  out_ += '"';
  return *this;
}

json_writer& json_writer::value(std::int64_t n) {
  separate();
  out_ += std::to_string(n);
  return *this;
}

json_writer& json_writer::value(double d) {
  separate();
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", std::isfinite(d) ? d : 0.0);  // JSON has no NaN
  out_ += text;
  return *this;
}

json_writer& json_writer::value(bool b) {
  separate();
  out_ += b ? "true" : "false";
  return *this;
}

}  // namespace mpsim
