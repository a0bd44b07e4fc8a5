// The file's messages as the editor underlines them.
#include "lsp/features.hpp"
#include "source/lexer.hpp"

namespace mpsim {

namespace {

// Where the text of a line ends before its comment and trailing blanks, as a column.
int content_end(const TokenLine& tl, std::string_view line) {
  std::size_t end =
      tl.comment_column > 0 ? static_cast<std::size_t>(tl.comment_column - 1) : line.size();
  while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  return static_cast<int>(end) + 1;
}

// The columns [start, end) of what a message at `column` is about: the rest of the row for
// the checker's findings about rows; else the action that begins there, or the word there; a
// message before the first word is about the line's text.
std::pair<int, int> extent(std::string_view line, int column, bool whole_row) {
  const TokenLine tl = tokenize(line);
  const int end = content_end(tl, line);
  const std::vector<Token>& t = tl.tokens;
  if (!t.empty() && column < t[0].column) column = t[0].column;
  if (whole_row) return {column, std::max(end, column + 1)};
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].column != column) continue;
    if (i + 1 < t.size() && t[i + 1].is(":"))
      return {column, column + static_cast<int>(t[i].text.size())};
    if (i + 2 < t.size() && t[i + 2].is(":") && t[i + 1].kind == token_kind::number)  // op 2:
      return {column, t[i + 1].column + static_cast<int>(t[i + 1].text.size())};
    const bool begins_action = i == 0 || t[i - 1].is(";") || t[i - 1].is(":");
    if (!begins_action || t[i].is(".instruction"))
      return {column, column + static_cast<int>(t[i].text.size())};
    std::size_t last = i;
    while (last + 1 < t.size() && !t[last + 1].is(";")) ++last;
    return {column, t[last].column + static_cast<int>(t[last].text.size())};
  }
  return {column, std::min(column + 1, std::max(end, column))};
}

json range_at(const Source& source, int line, int column, bool whole_row) {
  if (line <= 0) return range_of(source, 1, 1, 1);
  const auto [start, end] = extent(source.line(line), column, whole_row);
  return range_of(source, line, start, end);
}

// The protocol's DiagnosticSeverity: 1 error, 2 warning, 3 information.
int severity_of(finding_level l) {
  return l == finding_level::error ? 1 : l == finding_level::warning ? 2 : 3;
}

json message(const Source& source, int line, int column, bool whole_row, int level,
             std::string_view code, const std::string& text) {
  json m = {{"range", range_at(source, line, column, whole_row)},
            {"severity", level},
            {"source", "mpsim"},
            {"message", text}};
  if (!code.empty()) m["code"] = code;
  return m;
}

}  // namespace

json diagnostics_of(const analysis& a, const std::string& uri) {
  json out = json::array();
  for (const Diagnostic& d : a.diagnostics.all()) {
    // A test file's errors name no rule; a source's that does not assemble are assemble-error.
    const std::optional<rule_id> rule =
        a.kind == file_kind::tests || d.level != finding_level::error
            ? d.rule
            : d.rule.value_or(rule_id::assemble_error);
    json m = message(a.source, d.line, std::max(d.column, 1), false, severity_of(d.level),
                     rule ? rule_name(*rule) : std::string_view(), d.message);
    if (!d.notes.empty()) {
      json related = json::array();
      for (const Diagnostic& n : d.notes) {
        const int column = std::max(n.column, 1);
        related.push_back(
            {{"location", {{"uri", uri}, {"range", range_at(a.source, n.line, column, false)}}},
             {"message", n.message}});
      }
      m["relatedInformation"] = related;
    }
    out.push_back(m);
  }
  for (const finding& f : a.checks) {
    const finding_level level = level_in_force(f.rule);
    if (level == finding_level::off) continue;
    out.push_back(message(a.source, static_cast<int>(f.line), f.column, true, severity_of(level),
                          rule_name(f.rule), f.message));
  }
  return out;
}

}  // namespace mpsim
