// What the server answers, each feature a function of a file's analysis and a place in it,
// in the protocol's JSON.
#pragma once

#include <nlohmann/json.hpp>

#include "lsp/analysis.hpp"
#include "source/lexer.hpp"

namespace mpsim {

using nlohmann::json;

// The range of bytes [column, end) of line `line` (from 1) in `source`, as protocol places.
json range_of(const Source& source, int line, int column, int end);
json location_of(const std::string& uri, const Source& source, const name_place& p);

// The messages of the file: the assembler's (or the test reader's) and the checker's.
json diagnostics_of(const analysis& a, const std::string& uri);

json hover_at(const analysis& a, text_position at);
json definition_at(const analysis& a, const std::string& uri, text_position at);
json references_at(const analysis& a, const std::string& uri, text_position at,
                   bool with_declaration);
json completion_at(const analysis& a, text_position at);
json symbols_of(const analysis& a);
// The edits that give the file its canonical layout; none where it has errors.
json formatting_of(const analysis& a);

// The tokens [from, to) of a line one blank apart where the canonical layout writes a blank:
// none inside "R[r1]", "@12" or "-2", none before a comma or a semicolon.
std::string joined(const std::vector<Token>& t, std::size_t from, std::size_t to);

// The line and byte column (from 1) of a protocol place in the source.
std::pair<int, int> source_place(const Source& source, text_position at);

}  // namespace mpsim
