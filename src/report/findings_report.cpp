/*
 * Takes raw findings to finished output in two steps. The first sorts them, gives each its level
 * in force and drops those that are off, leaving annotations; the second hands these to the writer
 * of the chosen format. The text and JSON writers are here, while SARIF and workflow commands
 * share the same annotations. The writers neither sort nor filter, so what they are given must
 * already be in order.
 */
#include "report/findings_report.hpp"

#include <algorithm>

#include "report/json_writer.hpp"

namespace mpsim {

namespace {

std::string text_lines(const std::vector<annotation>& shown) {
  std::string out;
  for (const annotation& a : shown) {
    const std::string where =
        a.file + (a.line > 0 ? ":" + std::to_string(a.line) + ":" + std::to_string(a.column) : "");
    out += where + ": " + level_name(a.level) + ": " + a.message + " [" +
           std::string(rule_name(a.rule)) + "]\n";
  }
  return out;
}

std::string json_lines(const std::vector<annotation>& shown) {
  std::string out;
  for (const annotation& a : shown) {
    json_writer j;
    j.begin_object().member("version", 1).member("file", a.file);
    // Line and column are left out together for a finding about a whole file, so a reader must
    // treat both as optional.
    if (a.line > 0) j.member("line", a.line).member("column", a.column);
    j.member("severity", level_name(a.level))
        .member("rule", rule_name(a.rule))
        .member("message", a.message)
        .end_object();
    out += j.text() + "\n";
  }
  return out;
}

}  // namespace

// The match is exact, case included; any other name gives nothing.
std::optional<findings_format> findings_format_named(std::string_view name) {
  static constexpr std::pair<std::string_view, findings_format> formats[] = {
      {"text", findings_format::text},
      {"json", findings_format::json},
      {"sarif", findings_format::sarif},
      {"github", findings_format::github}};
  for (const auto& [n, f] : formats) {
    if (n == name) return f;
  }
  return std::nullopt;
}

std::vector<annotation> findings_in_force(findings found, const std::vector<level_change>& changes,
                                          bool strict) {
  // The file order has to be taken before sorting, since the comparison looks files up in it.
  // Findings in b, a, b come out as both of b's, then a's.
  std::vector<std::string> order;
  for (const finding& f : found) {
    if (std::find(order.begin(), order.end(), f.file) == order.end()) order.push_back(f.file);
  }
  // Stable, so findings at the same place keep the order they were found in.
  std::stable_sort(found.begin(), found.end(), [&](const finding& a, const finding& b) {
    const auto fa = std::find(order.begin(), order.end(), a.file);
    const auto fb = std::find(order.begin(), order.end(), b.file);
    return fa != fb ? fa < fb : a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  std::vector<annotation> shown;
  for (const finding& f : found) {
    const finding_level level = level_in_force(f.rule, changes, strict);
    if (level == finding_level::off) continue;
    // A column is dropped where there is no line for it to belong to.
    const int line = static_cast<int>(f.line), column = f.line > 0 ? f.column : 0;
    // The title stays empty, which makes the workflow commands show the rule's name.
    shown.push_back({f.file, line, column, f.rule, level, "", f.message});
  }
  return shown;
}

std::string findings_report(findings_format format, const std::string& tool,
                            const std::vector<annotation>& shown) {
  switch (format) {
    case findings_format::text: return text_lines(shown);
    case findings_format::json: return json_lines(shown);
    case findings_format::sarif: return sarif_log(tool, shown);
    case findings_format::github: return github_annotations(shown);
  }
  // Reached only by a value outside the enumerators.
  return "";
}

}  // namespace mpsim
