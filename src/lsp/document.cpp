/*
 * Converts between the editor's places and the byte offsets and columns of the sources, and
 * between file URIs and paths. Both directions walk a line one UTF-8 sequence at a time, adding up
 * UTF-16 units until the target is reached. Edits go through the same conversion, so a place past
 * the end of a line or of the text is clamped, not refused.
 */
#include "lsp/document.hpp"

#include <algorithm>

#include "report/annotations.hpp"

namespace mpsim {

namespace {

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// The offset where line `line` (from 0) begins, or the text's end.
std::size_t line_start(std::string_view text, int line) {
  std::size_t at = 0;
  for (int n = 0; n < line; ++n) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return text.size();
    at = end + 1;
  }
  return at;
}

std::size_t line_end(std::string_view text, std::size_t start) {
  // The min turns "not found" into the text's end. A '\r' before the '\n' is left out of the line:
  // "ab\r\n" ends at 2, not 3.
  std::size_t end = std::min(text.find('\n', start), text.size());
  if (end > start && text[end - 1] == '\r') --end;
  return end;
}

// The bytes of a UTF-8 sequence that begins with `lead`, and its UTF-16 units.
int sequence_bytes(unsigned char lead) {
  // A stray continuation byte counts as one byte, so a walk over malformed text still moves on.
  return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}
// Sequences of four bytes lie beyond the 16-bit range and take a surrogate pair.
int utf16_units(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

file_kind kind_of(std::string_view uri, std::string_view language_id) {
  if (language_id == "mpsim-microcode") return file_kind::microcode;
  if (language_id == "mpsim-program") return file_kind::program;
  if (language_id == "mpsim-tests") return file_kind::tests;
  if (ends_with(uri, ".mc")) return file_kind::microcode;
  if (ends_with(uri, ".s")) return file_kind::program;
  if (ends_with(uri, ".t")) return file_kind::tests;
  return file_kind::other;
}

std::size_t offset_of(std::string_view text, text_position p) {
  if (p.line < 0) return 0;
  const std::size_t start = line_start(text, p.line);
  const std::size_t end = line_end(text, start);
  std::size_t at = start;
  for (int units = 0; at < end && units < p.character;) {
    const auto lead = static_cast<unsigned char>(text[at]);
    units += utf16_units(lead);
    // Whole sequences only: a place between the two units of a pair moves past the character. The
    // min keeps a cut-off sequence from running over the line's end.
    at = std::min(end, at + static_cast<std::size_t>(sequence_bytes(lead)));
  }
  return at;
}

text_position position_of(std::string_view line_text, int line, int column) {
  const std::size_t target =
      std::min(line_text.size(), static_cast<std::size_t>(std::max(column - 1, 0)));
  int units = 0;
  for (std::size_t at = 0; at < target;) {
    const auto lead = static_cast<unsigned char>(line_text[at]);
    units += utf16_units(lead);
    at += static_cast<std::size_t>(sequence_bytes(lead));
  }
  return {std::max(line - 1, 0), units};
}

void apply_change(std::string& text, text_position from, text_position to, std::string_view with) {
  // Both offsets are taken before the text changes, since each is counted in the old text.
  std::size_t begin = offset_of(text, from), end = offset_of(text, to);
  if (end < begin) std::swap(begin, end);
  text.replace(begin, end - begin, with);
}

std::string path_of(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (uri.substr(0, scheme.size()) != scheme) return "";
  uri.remove_prefix(scheme.size());
  uri = uri.substr(std::min(uri.find('/'), uri.size()));  // past an authority ("localhost")
  std::string path;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    // "%20" becomes 2 * 16 + 0 = 32, a blank. A '%' without two hex digits after it is kept as it
    // stands.
    if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
      path += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}

std::string uri_of(std::string_view path) { return "file://" + uri_reference(std::string(path)); }

}  // namespace mpsim
