#include "report/roster.hpp"

#include <algorithm>

#include "program/instruction_set.hpp"
#include "report/csv.hpp"

namespace mpsim {

namespace {

// A record of the file: each cell as it was written (quotes and all), and the line end after
// it, so that what is not changed is written back byte for byte.
struct record {
  std::vector<std::string> cells;
  std::string end;
};

// RFC 4180 as the platforms write it: a quoted cell may hold commas, quotes written twice and
// line ends; records end in LF or CR LF.
std::vector<record> records_of(const std::string& text) {
  std::vector<record> out;
  record r;
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      cell += c;
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';  // a quote written twice
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      cell += c;
      quoted = true;
    } else if (c == ',') {
      r.cells.push_back(std::move(cell));
      cell.clear();
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      r.end = c == '\n' ? "\n" : "\r\n";
      if (c == '\r') ++i;
      r.cells.push_back(std::move(cell));
      cell.clear();
      out.push_back(std::move(r));
      r = record{};
    } else {
      cell += c;
    }
  }
  if (!cell.empty() || !r.cells.empty()) {
    r.cells.push_back(std::move(cell));
    out.push_back(std::move(r));
  }
  return out;
}

// What a cell says: without its quotes and the blanks around it.
std::string value_of(std::string cell) {
  if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') {
    std::string inner;
    for (std::size_t i = 1; i + 1 < cell.size(); ++i) {
      inner += cell[i];
      if (cell[i] == '"') ++i;  // a quote written twice
    }
    cell = inner;
  }
  const std::size_t from = cell.find_first_not_of(" \t");
  if (from == std::string::npos) return "";
  return cell.substr(from, cell.find_last_not_of(" \t") - from + 1);
}

}  // namespace

filled_roster fill_roster(const std::string& roster, const std::string& key_column,
                          const std::string& score_column, const std::vector<std::string>& students,
                          const std::vector<int>& points) {
  filled_roster out;
  // A byte order mark, as spreadsheets write one, stays in front of the first cell.
  const std::string bom = roster.starts_with("\xEF\xBB\xBF") ? "\xEF\xBB\xBF" : "";
  std::vector<record> rows = records_of(roster.substr(bom.size()));
  if (rows.empty()) {
    out.error = "the roster is empty";
    return out;
  }
  std::vector<std::string> header;
  for (const std::string& cell : rows[0].cells) header.push_back(value_of(cell));
  auto column = [&](const std::string& name) {
    const auto at = std::find(header.begin(), header.end(), name);
    return at == header.end() ? -1 : static_cast<int>(at - header.begin());
  };
  const int key = column(key_column);
  if (key < 0) {
    std::string names;
    for (const std::string& h : header) names += (names.empty() ? "\"" : ", \"") + h + "\"";
    out.error = "the roster has no column \"" + key_column + "\" (its columns: " + names + ")";
    return out;
  }
  int score = column(score_column);
  const bool added = score < 0;
  if (added) {
    score = static_cast<int>(rows[0].cells.size());
    rows[0].cells.push_back(csv_quoted(score_column));
  }
  const auto score_cell = static_cast<std::size_t>(score);
  const std::string end = rows[0].end.empty() ? "\n" : rows[0].end;
  std::vector<bool> found(students.size(), false);
  for (std::size_t n = 1; n < rows.size(); ++n) {
    record& r = rows[n];
    if (added) r.cells.resize(std::max(r.cells.size(), score_cell + 1));  // the new column
    const auto key_cell = static_cast<std::size_t>(key);
    const std::string who = r.cells.size() > key_cell ? value_of(r.cells[key_cell]) : "";
    if (who.empty() || value_of(r.cells[0]) == "Points Possible") continue;  // Canvas's second row
    const auto k = std::find_if(students.begin(), students.end(),
                                [&](const std::string& s) { return same_letters(s, who); });
    if (k == students.end()) {
      out.without_work.push_back(who);
      continue;
    }
    const std::size_t i = static_cast<std::size_t>(k - students.begin());
    found[i] = true;
    r.cells.resize(std::max(r.cells.size(), score_cell + 1));
    r.cells[score_cell] = std::to_string(points[i]);
  }
  for (std::size_t i = 0; i < students.size(); ++i) {
    if (!found[i]) out.not_on_roster.push_back(students[i]);
  }
  out.text = bom;
  for (std::size_t n = 0; n < rows.size(); ++n) {
    const record& r = rows[n];
    for (std::size_t c = 0; c < r.cells.size(); ++c) out.text += (c > 0 ? "," : "") + r.cells[c];
    out.text += r.end.empty() && n + 1 < rows.size() ? end : r.end;
  }
  return out;
}

}  // namespace mpsim
