// The words of one line of a hand-written source (microcode, programs, tests): names,
// numbers, symbols, character constants and strings, each with its column; '#' starts a
// comment.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace mpsim {

enum class token_kind {
  name,       // a letter or '_' (or a '.' to begin a directive), then letters, digits, '_'
  number,     // decimal digits, or 0x and hexadecimal digits
  character,  // 'c', with the escapes \n \t \0 \\ \'
  string,     // "text" on one line, without escapes; `text` keeps the quotes
  symbol,     // <-, .. and one of [ ] : ; , + - @ = ( ) *
  bad,        // a byte that begins none of them, or a malformed number or constant
};

struct Token {
  token_kind kind;
  std::string_view text;
  int column;               // from 1
  std::uint64_t value = 0;  // of a number or a character constant
  bool too_large = false;   // a number beyond 64 bits
  bool is(std::string_view s) const { return kind != token_kind::bad && text == s; }
};

struct TokenLine {
  std::vector<Token> tokens;
  std::string_view comment;  // after the '#', if any
  int comment_column = 0;
};

TokenLine tokenize(std::string_view line);

}  // namespace mpsim
