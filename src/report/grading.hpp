// What a teacher and each student get from a graded run: the gradebook, a row per submission
// with its points, and per submission the feedback a student reads and the results.json that
// autograding platforms (Gradescope's format) show.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/reports.hpp"

namespace mpsim {

// The points a case earned on a microprogram, and what it is worth; a skipped or to-do case
// is worth nothing.
struct case_points {
  int earned, worth;
};
case_points points_of(const test_grid& grid, std::size_t m, std::size_t c);
// The same summed over every case: the points of microprogram `m` and what they are out of.
case_points total_points(const test_grid& grid, std::size_t m);

// "ok", the submission's standing ("does not assemble", "empty", "missing"), or "did not
// finish" when a case ran into its limit.
std::string status_of(const test_grid& grid, std::size_t m);

// A name that a submission gives, as it may name a folder and a gradebook row: each path
// separator and control character written '_'. Nothing where what is left is empty or only
// dots, which name no folder of a student's own.
std::optional<std::string> safe_student_name(std::string_view name);

// Each microprogram's student: the first group of `pattern` (or its match) in its path, else
// its file name without the folder and the ending (always, where `pattern` is empty), made
// safe. Nothing, with `error`, where a name cannot be made safe or two submissions have one.
std::optional<std::vector<std::string>> student_names(const std::vector<std::string>& microprograms,
                                                      const std::string& pattern,
                                                      std::string& error);

// The gradebook: student, microprogram, status, a column per case (FILE:NAME, the points it
// earned), then the points, what they are out of and the percentage. `students` names each
// microprogram's student.
std::string gradebook_csv(const test_grid& grid, const std::vector<std::string>& students);

// What the student of microprogram `m` reads: each case passed, or what was expected and what
// came, at the case's line; a hidden case only as "a hidden case failed".
std::string feedback_text(const test_grid& grid, std::size_t m, const std::string& student);
// The same as results.json: a total score and a test per case with name, score, max_score,
// output and visibility. A hidden case is written whole, with the platform's visibility
// `hidden_visibility` ("hidden", "after_due_date" or "after_published"), which keeps it from
// the student; feedback.txt, which students read directly, masks it.
constexpr const char* hidden_visibilities[] = {"hidden", "after_due_date", "after_published"};
std::string results_json(const test_grid& grid, std::size_t m,
                         const std::string& hidden_visibility = "hidden");

// Writes each student's feedback.txt and results.json (hidden cases by `hidden_visibility`)
// into `dir`/STUDENT; false, with `error`,
// when a file cannot be written or the student's folder does not lie in `dir` (a link that
// leads out of it).
bool write_feedback(const std::string& dir, const test_grid& grid,
                    const std::vector<std::string>& students, const std::string& hidden_visibility,
                    std::string& error);

}  // namespace mpsim
