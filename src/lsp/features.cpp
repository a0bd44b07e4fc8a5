// The places and ranges that every feature answers with.
#include "lsp/features.hpp"

namespace mpsim {

// An `end` before `column` gives an empty range at `column`, not a reversed one.
json range_of(const Source& source, int line, int column, int end) {
  const text_position from = position_of(source.line(line), line, column);
  const text_position to = position_of(source.line(line), line, std::max(end, column));
  return {{"start", {{"line", from.line}, {"character", from.character}}},
          {"end", {{"line", to.line}, {"character", to.character}}}};
}

json location_of(const std::string& uri, const Source& source, const name_place& p) {
  return {{"uri", uri}, {"range", range_of(source, p.line, p.column, p.column + p.length)}};
}

// The column is the distance in bytes from the line's start, plus one: in "é=", character 1 is
// offset 2, so column 3. A character past the line's end gives the column just after its last
// byte.
std::pair<int, int> source_place(const Source& source, text_position at) {
  const std::size_t offset = offset_of(source.text(), at);
  const std::size_t start = offset_of(source.text(), {at.line, 0});
  return {at.line + 1, static_cast<int>(offset - start) + 1};
}

}  // namespace mpsim
