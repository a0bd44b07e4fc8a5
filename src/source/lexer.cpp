/*
 * Splits one source line into tokens, from left to right, with the column of each counted from 1.
 * The first character picks the kind of token, and number() and character() find the end of theirs
 * and fill in the value. Malformed text does not stop the scan: it becomes a token of kind bad,
 * left for the caller to report. A comment ends the line and is kept apart from the tokens.
 */
#include "source/lexer.hpp"

namespace mpsim {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
int hex_digit(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A number at `i`: its end; value and overflow into the token.
std::size_t number(std::string_view s, std::size_t i, Token& t) {
  const int base = s.substr(i, 2) == "0x" || s.substr(i, 2) == "0X" ? 16 : 10;
  std::size_t j = base == 16 ? i + 2 : i;
  const std::size_t digits = j;
  for (; j < s.size() && hex_digit(s[j]) >= 0 && (base == 16 || is_digit(s[j])); ++j) {
    std::uint64_t d = static_cast<std::uint64_t>(hex_digit(s[j]));
    // Tests before multiplying whether value * base + d would pass UINT64_MAX. The value may wrap
    // after that, but too_large stays set. The sum starts from t.value, so the token must come in
    // with 0.
    if (t.value > (UINT64_MAX - d) / static_cast<std::uint64_t>(base)) t.too_large = true;
    t.value = t.value * static_cast<std::uint64_t>(base) + d;
  }
  if (j == digits) t.kind = token_kind::bad;  // "0x" alone
  // "12x" is one malformed word, not 12 followed by x.
  for (; j < s.size() && (is_letter(s[j]) || is_digit(s[j])); ++j) t.kind = token_kind::bad;
  return j;
}

// A character constant at `i` (the opening quote): its end.
std::size_t character(std::string_view s, std::size_t i, Token& t) {
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '\\' && j + 1 < s.size()) {
    switch (s[j + 1]) {
      case 'n': t.value = '\n'; break;
      case 't': t.value = '\t'; break;
      case '0': t.value = 0; break;
      case '\\': t.value = '\\'; break;
      case '\'': t.value = '\''; break;
      default: t.kind = token_kind::bad;
    }
    // An unknown escape is skipped whole too, so its second character does not start a token.
    j += 2;
  } else if (j < s.size() && s[j] != '\'') {
    // Through unsigned char, a byte from 0x80 up gives 128 to 255 and not a huge value from sign
    // extension.
    t.value = static_cast<unsigned char>(s[j]);
    ++j;
  } else {
    t.kind = token_kind::bad;
  }
  if (j < s.size() && s[j] == '\'') return j + 1;
  // Without a closing quote the scan goes on right after what was read: 'ab' gives a bad 'a, the
  // name b and a bad quote.
  t.kind = token_kind::bad;
  return j;
}

}  // namespace

TokenLine tokenize(std::string_view s) {
  TokenLine out;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    // Skipping the carriage return makes lines that end in CR LF give the same tokens as those
    // that end in LF.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // A # within a string or a character constant does not get here, since those are consumed
    // whole below.
    if (c == '#') {
      out.comment = s.substr(i + 1);
      out.comment_column = static_cast<int>(i) + 1;
      break;
    }
    Token t{token_kind::symbol, {}, static_cast<int>(i) + 1};
    std::size_t end = i + 1;
    // A dot belongs to a name just at its start and before a letter: a.b gives a and then .b.
    if (is_letter(c) || (c == '.' && i + 1 < s.size() && is_letter(s[i + 1]))) {
      t.kind = token_kind::name;
      for (end = i + 1; end < s.size() && (is_letter(s[end]) || is_digit(s[end])); ++end) {
      }
    } else if (is_digit(c)) {
      t.kind = token_kind::number;
      end = number(s, i, t);
    } else if (c == '\'') {
      t.kind = token_kind::character;
      end = character(s, i, t);
    } else if (c == '"') {
      t.kind = token_kind::string;
      // Strings have no escapes, so the next quote closes one. An unclosed string takes the rest
      // of the line, any # included.
      const std::size_t close = s.find('"', i + 1);
      if (close == std::string_view::npos) t.kind = token_kind::bad;
      end = close == std::string_view::npos ? s.size() : close + 1;
    } else if ((c == '<' && i + 1 < s.size() && s[i + 1] == '-') ||
               (c == '.' && i + 1 < s.size() && s[i + 1] == '.')) {
      end = i + 2;
    } else if (std::string_view("[]:;,+-@=()*").find(c) == std::string_view::npos) {
      // This also takes a lone < or a dot that starts neither a name nor "..".
      t.kind = token_kind::bad;
    }
    t.text = s.substr(i, end - i);
    out.tokens.push_back(t);
    // The end is past i in all branches, so the loop moves forward even on bad input.
    i = end;
  }
  return out;
}

}  // namespace mpsim
