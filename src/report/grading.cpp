/*
 * Turns a grid of results, microprograms by cases, into the gradebook and each student's files.
 * The reports all take their points from one place, so the gradebook, the feedback and the JSON
 * agree on what a case is worth. Student names are worked out first, one per microprogram in the
 * same order, and the later functions pair the two lists by index. Names are made fit for a folder
 * and checked for duplicates before they are used as paths.
 */
#include "report/grading.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "io/output_file.hpp"
#include "io/text_file.hpp"
#include "report/csv.hpp"
#include "report/json_writer.hpp"

namespace mpsim {

namespace {

std::string points_text(int n) { return std::to_string(n) + (n == 1 ? " point" : " points"); }

// What a case found, as a student may see it.
std::string details(const case_result& r) {
  std::string out;
  if (r.error) out += "  " + *r.error + "\n";
  for (const mismatch& x : r.mismatches) out += "  " + x.text() + "\n";
  return out + "  " + r.ending + "\n";
}

}  // namespace

case_points points_of(const test_grid& g, std::size_t m, std::size_t c) {
  const test_case& tc = *g.cases[c].second;
  // Being worth nothing, such a case changes neither side of the total, whatever its result.
  if (tc.skip || tc.todo) return {0, 0};
  // All or nothing: a case of 3 points gives 3 of 3 or 0 of 3.
  return {g.results[m][c].passed ? tc.points : 0, tc.points};
}

case_points total_points(const test_grid& g, std::size_t m) {
  case_points total{0, 0};
  for (std::size_t c = 0; c < g.cases.size(); ++c) {
    const case_points p = points_of(g, m, c);
    total.earned += p.earned, total.worth += p.worth;
  }
  return total;
}

std::string status_of(const test_grid& g, std::size_t m) {
  // The standing comes first, since a submission that could not run has no case results worth
  // reading.
  if (g.microprograms[m].stands != standing::ok) return standing_text(g.microprograms[m].stands);
  for (const case_result& r : g.results[m]) {
    for (const mismatch& x : r.mismatches) {
      // This relies on the wording of the mismatch: if that text changes where it is made, the
      // status here falls back to "ok".
      if (x.what.starts_with("did not finish")) return "did not finish";
    }
  }
  return "ok";
}

std::string gradebook_csv(const test_grid& g, const std::vector<std::string>& students) {
  std::string out = "student,microprogram,status";
  for (const auto& [file, tc] : g.cases) out += "," + csv_cell(file->name + ":" + tc->name);
  out += ",points,out of,percent\n";
  for (std::size_t m = 0; m < g.microprograms.size(); ++m) {
    out += csv_cell(students[m]) + "," + csv_cell(g.microprograms[m].name) + "," +
           csv_cell(status_of(g, m));
    for (std::size_t c = 0; c < g.cases.size(); ++c) {
      const case_points p = points_of(g, m, c);
      // A case worth nothing leaves its cell blank, which keeps it apart from a graded case that
      // earned 0 and keeps the columns aligned.
      out += p.worth > 0 ? "," + std::to_string(p.earned) : ",";
    }
    const case_points total = total_points(g, m);
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.1f",
                  total.worth > 0 ? 100.0 * total.earned / total.worth : 0.0);
    out += "," + std::to_string(total.earned) + "," + std::to_string(total.worth) + "," + percent +
           "\n";
  }
  return out;
}

std::string feedback_text(const test_grid& g, std::size_t m, const std::string& student) {
  const microprogram_under_test& micro = g.microprograms[m];
  std::string cases;
  for (std::size_t c = 0; c < g.cases.size(); ++c) {
    const test_case& tc = *g.cases[c].second;
    const case_result& r = g.results[m][c];
    const case_points p = points_of(g, m, c);
    if (tc.skip) continue;
    const std::string worth_text =
        p.worth > 0 ? " (" + std::to_string(p.earned) + " of " + points_text(p.worth) + ")"
        : tc.todo   ? " (not graded yet)"
                    : " (0 points)";
    if (tc.hidden) {
      cases += std::string(r.passed ? "a hidden case passed" : "a hidden case failed") +
               worth_text + "\n";
      // Leaving here keeps the hidden case's name, place and details out of the text.
      continue;
    }
    cases += case_place(g, c) + ": " + (r.passed ? "passed: " : "FAILED: ") + tc.name + worth_text +
             "\n";
    // When the microprogram has an error nothing ran, so the reason is given once at the top
    // instead of under each case.
    if (!r.passed && !micro.error) cases += details(r);
  }
  const case_points total = total_points(g, m);
  std::string out = "Feedback for " + student + " (" + micro.name +
                    "): " + std::to_string(total.earned) + " of " + points_text(total.worth) + "\n";
  if (micro.error) {
    // Why nothing ran comes first, with the assembler's own words.
    out += "\n" + *micro.error + ", so none of the cases ran:\n" + micro.messages;
  }
  return out + "\n" + cases;
}

std::string results_json(const test_grid& g, std::size_t m, const std::string& hidden_visibility) {
  const microprogram_under_test& micro = g.microprograms[m];
  json_writer j;
  j.begin_object();
  j.key("tests").begin_array();
  for (std::size_t c = 0; c < g.cases.size(); ++c) {
    const test_case& tc = *g.cases[c].second;
    const case_result& r = g.results[m][c];
    const case_points p = points_of(g, m, c);
    // Skipped and to-do cases get no test entry; as they are worth nothing, the scores listed
    // still add up to the total below.
    if (tc.skip || tc.todo) continue;
    // The platform hides a hidden case from the student itself; the teacher sees it whole.
    const std::string output = r.passed ? "passed" : case_place(g, c) + ": failed\n" + details(r);
    j.begin_object()
        .member("name", tc.name)
        .member("score", p.earned)
        .member("max_score", p.worth)
        .member("output", output)
        .member("visibility", tc.hidden ? hidden_visibility : "visible")
        .end_object();
  }
  j.end_array();
  j.member("score", total_points(g, m).earned);
  if (micro.error)
    j.member("output", *micro.error + ", so none of the cases ran:\n" + micro.messages);
  j.end_object();
  return j.text() + "\n";
}

std::optional<std::string> safe_student_name(std::string_view name) {
  std::string safe;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 128 up are kept, so UTF-8 letters survive. "a/b" becomes "a_b".
    safe += c == '/' || c == '\\' || u < 32 || u == 127 ? '_' : c;
  }
  // An empty name also finds no other character, so it is refused along with "." and "..", while
  // "..a" is kept.
  if (safe.find_first_not_of('.') == std::string::npos) return std::nullopt;
  return safe;
}

std::optional<std::vector<std::string>> student_names(const std::vector<std::string>& microprograms,
                                                      const std::string& pattern,
                                                      std::string& error) {
  std::vector<std::string> names;
  // The "." is only a filler for an empty pattern and is not searched with. A malformed pattern
  // makes std::regex throw instead of setting `error`, so it has to be checked by the caller.
  const std::regex search(pattern.empty() ? "." : pattern);
  for (const std::string& path : microprograms) {
    std::string name = std::filesystem::path(path).stem().string();
    std::smatch found;
    // The search covers the whole path, folders included. For "hw/s12/a.mc" the pattern
    // "s([0-9]+)" gives "12"; without a match the name stays "a". A group that took no part in the
    // match gives way to the whole match.
    if (!pattern.empty() && std::regex_search(path, found, search))
      name = found.size() > 1 && found[1].matched ? found[1].str() : found[0].str();
    const std::optional<std::string> safe = safe_student_name(name);
    if (!safe) {
      error = path + ": the student's name \"" + escaped(name) +
              "\" names no folder of its own: rename the file, or give --student REGEX";
      return std::nullopt;
    }
    // Names are compared after replacement, because "a/b" and "a_b" would share one folder. One
    // name is added per path, so the position found is also that of the earlier microprogram.
    const auto same = std::find(names.begin(), names.end(), *safe);
    if (same != names.end()) {
      error = microprograms[static_cast<std::size_t>(same - names.begin())] + " and " + path +
              " are both student \"" + escaped(*safe) +
              "\": rename one, or give --student REGEX that tells them apart";
      return std::nullopt;
    }
    names.push_back(*safe);
  }
  return names;
}

bool write_feedback(const std::string& dir, const test_grid& grid,
                    const std::vector<std::string>& students, const std::string& hidden_visibility,
                    std::string& error) {
  for (std::size_t m = 0; m < grid.microprograms.size(); ++m) {
    const std::filesystem::path folder = std::filesystem::path(dir) / students[m];
    std::error_code ec;
    // A folder that already exists is no error, so a second run writes into the same folders.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      error = folder.string() + ": " + ec.message();
      return false;
    }
    // The folder itself, links followed, must be a folder of `dir`'s own.
    const std::filesystem::path real = std::filesystem::canonical(folder, ec);
    // The folder must exist by now, as canonical fails on a missing path. `ec` is tested on both
    // sides of the comparison because the second call overwrites it.
    if (ec || real.parent_path() != std::filesystem::canonical(dir, ec) || ec) {
      error = folder.string() + ": the student's folder does not lie in " + dir;
      return false;
    }
    // Writing stops at the first failure, and the files of students already handled stay in place.
    if (!write_output((real / "feedback.txt").string(), feedback_text(grid, m, students[m]),
                      error) ||
        !write_output((real / "results.json").string(), results_json(grid, m, hidden_visibility),
                      error))
      return false;
  }
  return true;
}

}  // namespace mpsim
