/*
 * Collects messages about a source and prints them with the line they point at. Errors, warnings
 * and rule findings go through add(), which counts them all but stores a limited number; print()
 * then sorts what was stored, shows the first of each kind and sums up the rest. The counts
 * therefore decide whether there were errors, not the stored list.
 */
#include "source/diagnostics.hpp"

#include <algorithm>

namespace mpsim {

namespace {

// The source line under a message, and the caret line. A very long line shows the part
// around the column; bytes that a terminal would act on show as '?'.
std::string excerpt(std::string_view line, int column) {
  constexpr std::size_t half = 60;
  std::size_t at = static_cast<std::size_t>(std::max(column, 1) - 1);
  // Column 101 makes at 100, so the excerpt runs from byte 40 to at most byte 160. The caret line
  // starts with as many blanks as the "..." takes.
  std::size_t from = at > half ? at - half : 0;
  std::size_t to = std::min(line.size(), at + half);
  std::string shown = from > 0 ? "..." : "";
  std::string caret(shown.size(), ' ');
  for (std::size_t i = from; i < to; ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    shown += c == '\t' || (c >= 32 && c != 127) ? static_cast<char>(c) : '?';
    // A tab is repeated in the caret line so that the caret lines up at whatever tab width. For a
    // column past the end of the line, the padding stops where the line does.
    if (i < at) caret += c == '\t' ? '\t' : ' ';
  }
  if (to < line.size()) shown += "...";
  return shown + "\n" + caret + "^\n";
}

}  // namespace

Diagnostic& Diagnostics::finding(rule_id rule, int line, int column, std::string message) {
  const finding_level level = level_in_force(rule);
  if (level == finding_level::off) {
    // The caller still gets a message it can add notes to; the next dropped one overwrites it.
    dropped_ = {level, line, column, "", {}, {}};
    return dropped_;
  }
  Diagnostic& d = add(level, line, column, std::move(message));
  d.rule = rule;
  return d;
}

Diagnostic& Diagnostics::add(finding_level level, int line, int column, std::string message) {
  // Errors and warnings have separate counts, so a flood of warnings cannot push out an error.
  const int count = level == finding_level::error ? ++errors_ : ++warnings_;
  if (count > max_kept) {
    dropped_ = {level, line, column, "", {}, {}};
    return dropped_;
  }
  // A message quotes what it is about; a name of 100 000 characters is shown by its start.
  constexpr std::size_t longest = 240;
  if (message.size() > longest) message = message.substr(0, longest) + "...";
  all_.push_back({level, line, column, std::move(message), {}, {}});
  // The reference holds until the next message is stored, as the vector may then move its
  // elements.
  return all_.back();
}

std::string format_diagnostic(const Diagnostic& d, const Source& source) {
  std::string s = source.name() + ":";
  if (d.line > 0) s += std::to_string(d.line) + ":" + std::to_string(d.column) + ":";
  s += std::string(" ") + level_name(d.level) + ": " + d.message;
  if (d.rule) s += " [" + std::string(rule_name(*d.rule)) + "]";
  s += "\n";
  if (d.line > 0) s += excerpt(source.line(d.line), d.column);
  // Notes are formatted against the same source, so their lines must be lines of that file.
  for (const Diagnostic& n : d.notes) s += format_diagnostic(n, source);
  return s;
}

void Diagnostics::print(std::FILE* to, const Source& source) const {
  std::vector<const Diagnostic*> sorted;
  for (const Diagnostic& d : all_) sorted.push_back(&d);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Diagnostic* a, const Diagnostic* b) {
    return a->line != b->line ? a->line < b->line : a->column < b->column;
  });
  int shown[2] = {0, 0}, hidden[2] = {0, 0};  // errors, warnings
  for (const Diagnostic* d : sorted) {
    const int kind = d->level == finding_level::error ? 0 : 1;
    if (shown[kind] == max_shown) {
      ++hidden[kind];
      continue;
    }
    ++shown[kind];
    std::fputs(format_diagnostic(*d, source).c_str(), to);
  }
  // The messages past max_kept were counted only.
  hidden[0] += std::max(0, errors_ - max_kept);
  hidden[1] += std::max(0, warnings_ - max_kept);
  // With 1200 errors, 1000 are kept and 50 shown, so this says 950 + 200 = 1150 more.
  if (hidden[0] > 0) std::fprintf(to, "%s: %d more errors\n", source.name().c_str(), hidden[0]);
  if (hidden[1] > 0) std::fprintf(to, "%s: %d more warnings\n", source.name().c_str(), hidden[1]);
}

}  // namespace mpsim
