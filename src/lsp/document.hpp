// A file that the editor has open: its text as the editor holds it, what kind of source it
// is, and the conversions between the protocol's places (lines from 0, characters in UTF-16
// code units) and the sources' (lines and byte columns from 1).
#pragma once

#include <string>
#include <string_view>

namespace mpsim {

enum class file_kind { microcode, program, tests, other };

// By the editor's language id ("mpsim-microcode", …), else by the name's ending.
file_kind kind_of(std::string_view uri, std::string_view language_id);

struct document {
  std::string uri;
  file_kind kind = file_kind::other;
  std::string text;
  long long version = 0;
  // Why the server does not have the editor's text (a message it could not read, an edit it
  // could not apply); empty while the two are in step.
  std::string out_of_step;
};

// A place as the protocol gives it.
struct text_position {
  int line = 0, character = 0;
};

// The byte offset of a place, clamped to its line and to the text.
std::size_t offset_of(std::string_view text, text_position p);

// The place of byte column `column` (from 1) of line `line` (from 1), whose text (without its
// line end) is `line_text`: the line itself is all it reads, so that a file's many places
// take time by their lines, not by the file.
text_position position_of(std::string_view line_text, int line, int column);

// Replaces what lies between two places with `with`, as an incremental change does.
void apply_change(std::string& text, text_position from, text_position to, std::string_view with);

// The path of a "file:" URI, percent escapes decoded; empty for any other scheme.
std::string path_of(std::string_view uri);
// A "file:" URI for an absolute path.
std::string uri_of(std::string_view path);

}  // namespace mpsim
