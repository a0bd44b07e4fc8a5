// mpsim-test: runs the cases of test files against microprograms, each case a run of the
// machine in memory; grades many microprograms at once.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "cli/programs.hpp"
#include "io/interrupt.hpp"
#include "io/output_file.hpp"
#include "microcode/assembler.hpp"
#include "report/grading.hpp"
#include "report/roster.hpp"
#include "report/similar.hpp"
#include "report/suspects.hpp"
#include "report/test_reports.hpp"
#include "testing/reports.hpp"
#include "testing/runner.hpp"
#include "testing/test_run.hpp"
#include "tools/limit.hpp"

namespace {

using namespace mpsim;

// Runs each test case against each microprogram and turns the outcome into reports and grades.
// parse() fills one Options object, from which main reads the roster and test files, loads the
// microprograms into a grid and lets run_grid() fill it. The reports are then made from that grid:
// standard output first, then the JUnit, CSV and LCOV files, the feedback folder and the roster. A
// run that stops before reporting goes through cannot_run(), which removes old reports, so parse()
// must first have refused report paths that name its listed inputs.
constexpr const char* program = "mpsim-test";

int usage_error(const std::string& why) { return usage_error(test_command_line(), why); }

// The form of standard output, text unless an option says otherwise. The similarity report is
// added to text alone, the suspects to text and JSON.
enum class format { text, tap, json, github };

// What the command line asked for. reports() hands out the addresses of these strings, and main
// crosses reports off by address, so the same object has to live through the whole run.
struct Options {
  std::vector<std::string> microprograms, test_files;
  std::string isa, junit, csv, lcov, student, feedback, hidden_visibility = "hidden";
  std::string reference;
  std::string roster, roster_key, roster_score, roster_out;
  format out = format::text;
  bool coverage = false, no_clocks = false, similar = false, suspects = false;
  unsigned jobs = 0;
  // The files a run writes besides standard output (the feedback folder apart).
  std::vector<const std::string*> reports() const { return {&junit, &csv, &lcov, &roster_out}; }
};

// Returns the status to exit with, or nothing when the run may go on. Failures here return
// directly and not through cannot_run(), so they leave earlier reports in place.
std::optional<int> parse(int argc, char** argv, Options& o) {
  std::vector<given_option> given;
  if (auto status = parse_command_line(test_command_line(), argc, argv, given, o.test_files))
    return status;
  namespace t = test_options;
  // Later options replace earlier ones, so --tap followed by --json gives JSON; microprograms add
  // up instead.
  for (const given_option& g : given) {
    const std::string& v = g.value;
    switch (g.key) {
      case t::microcode: o.microprograms.push_back(v); break;
      case t::isa: o.isa = v; break;
      case t::tap: o.out = format::tap; break;
      case t::json: o.out = format::json; break;
      case t::format:
        o.out = v == "tap"      ? format::tap
                : v == "json"   ? format::json
                : v == "github" ? format::github
                                : format::text;
        break;
      case t::junit: o.junit = v; break;
      case t::csv: o.csv = v; break;
      // The pattern is compiled just to see that it is valid, and kept as a string. The braces
      // matter: std::regex(v); would declare a new variable named v and check nothing.
      case t::student: try { std::regex{v};
        } catch (const std::regex_error&) {
          return usage_error("--student takes a regular expression, not \"" + v + "\"");
        }
        o.student = v;
        break;
      case t::feedback: o.feedback = v; break;
      case t::hidden_visibility: o.hidden_visibility = v; break;
      case t::roster: o.roster = v; break;
      case t::roster_key: o.roster_key = v; break;
      case t::roster_score: o.roster_score = v; break;
      case t::roster_out: o.roster_out = v; break;
      case t::no_clocks: o.no_clocks = true; break;
      case t::similar: o.similar = true; break;
      case t::suspects: o.suspects = true; break;
      case t::reference: o.reference = v; break;
      case t::coverage: o.coverage = true; break;
      // A coverage file needs the counts, so this turns coverage on too; main then leaves the
      // coverage text out of standard output.
      case t::lcov:
        o.coverage = true;
        o.lcov = v;
        break;
      case t::jobs: {
        const std::optional<int> n = count_in(v.c_str(), 1, 1024);
        if (!n) return usage_error("-j takes a number of threads, 1..1024, not \"" + v + "\"");
        o.jobs = static_cast<unsigned>(*n);
        break;
      }
    }
  }
  if (o.test_files.empty()) return usage_error("no test file");
  // Each comparison adds 1 for an option that was given, so the sum runs from 0 to 4. Only 0 and 4
  // leave no remainder: the options come all together or not at all.
  const int roster_options =
      !o.roster.empty() + !o.roster_key.empty() + !o.roster_score.empty() + !o.roster_out.empty();
  if (roster_options % 4 != 0)
    return usage_error("--roster, --roster-key, --roster-score and --roster-out go together");
  std::vector<std::string> inputs = o.test_files;
  inputs.insert(inputs.end(), o.microprograms.begin(), o.microprograms.end());
  inputs.insert(inputs.end(), {o.isa, o.roster});
  // This stands ahead of any cannot_run(), which deletes the report paths: a report named like one
  // of these inputs would cost the user that input.
  for (const std::string* report : o.reports()) {
    if (const std::string* input = written_over(*report, inputs)) {
      std::fprintf(stderr, "%s: the report %s is the input %s: it would be written over\n", program,
                   report->c_str(), input->c_str());
      return 2;
    }
  }
  return std::nullopt;
}

// A run that makes no reports: what an earlier run left at their paths goes, so that nobody
// reads an old report as this run's. In TAP, a reader is told to stop.
int cannot_run(const Options& o, const std::string& why) {
  for (const std::string* report : o.reports()) remove_output(*report);
  if (o.out == format::tap) std::printf("TAP version 13\nBail out! %s\n", why.c_str());
  return 2;
}

// The time now in ISO 8601, as JUnit's timestamp: "2026-12-24T03:16:45".
std::string timestamp_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's own struct instead of a shared one. The result is local time
  // and carries no zone; its 19 characters fit in text.
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (auto status = parse(argc, argv, o)) return *status;
  catch_interrupts();
  // Taken before any file is read, so that the JUnit report shows when the run began and not when
  // it was written.
  const std::string started = timestamp_now();

  // The roster is read first: a run whose grades cannot go anywhere is not made.
  std::optional<std::string> roster_text;
  if (!o.roster.empty()) {
    std::string error;
    const std::optional<Source> roster = read_source(o.roster, error);
    if (!roster) {
      std::fprintf(stderr, "%s: %s: %s\n", program, o.roster.c_str(), error.c_str());
      return cannot_run(o, o.roster + ": " + error);
    }
    // Being set, and not being non-empty, is what later calls for a filled roster, so an empty
    // roster file still counts as one.
    roster_text = std::string(roster->text());
  }

  std::string why;  // the first reason
  isa_files isa_read;
  const std::optional<std::vector<test_file>> files =
      read_test_files(o.test_files, o.isa, o.no_clocks, program, isa_read, why);
  if (!files) return cannot_run(o, why);

  test_grid grid;
  // Noted before a path chosen from the test files is added to the list below, after which the
  // list would no longer tell whether the user named any.
  const bool named = !o.microprograms.empty();
  if (!named) {
    const chosen_microprogram chosen = microprogram_named_by(*files, o.isa);
    if (chosen.error) {
      // The status from usage_error() is dropped on purpose of the order: the message is printed,
      // then cannot_run() clears the reports and gives the status.
      usage_error(*chosen.error);
      return cannot_run(o, "the test files name two instruction sets");
    }
    o.microprograms.push_back(chosen.path);
    grid.chosen_by = chosen.chosen_by;
  }
  std::string names_error;
  // Made after the list of microprograms is complete, since the names are matched to them by
  // position when the grades are filled in.
  const std::optional<std::vector<std::string>> students =
      student_names(o.microprograms, o.student, names_error);
  if (!students) {
    std::fprintf(stderr, "%s: %s\n", program, names_error.c_str());
    return cannot_run(o, names_error);
  }
  for (const test_file& f : *files) {
    // The grid keeps pointers into files, which must stay in place for as long as the grid is
    // used.
    for (const test_case& c : f.cases) grid.cases.push_back({&f, &c});
  }
  for (const std::string& path : o.microprograms) {
    const auto read = isa_read.find(path);  // the test files' instruction set, read already
    grid.microprograms.push_back(read != isa_read.end()
                                     ? load_microprogram(read->second, is_microcode_source(path))
                                     : load_microprogram(path));
    const microprogram_under_test& u = grid.microprograms.back();
    // A microprogram that cannot be loaded is reported but stays in the grid, so one bad
    // submission does not stop the grading of the others. A bad reference, below, ends the run.
    if (u.error) std::fprintf(stderr, "%s: %s\n%s", program, u.error->c_str(), u.messages.c_str());
  }
  // Where -m named them, the cases may be run against instructions they were not written for.
  if (named) warn_of_other_mnemonics(grid.microprograms, *files, o.isa, isa_read, program);
  if (!o.reference.empty()) {
    grid.reference = load_microprogram(o.reference);
    if (grid.reference->error) {
      std::fprintf(stderr, "%s: %s\n%s", program, grid.reference->error->c_str(),
                   grid.reference->messages.c_str());
      return cannot_run(o, "the reference " + o.reference + " cannot be used");
    }
    grid.reference_isa =
        grid.reference->declared ? grid.reference->declared : load_instruction_set("", program);
    if (!grid.reference_isa) return cannot_run(o, "the bundled instruction set cannot be read");
  }
  // Suspects are found from the rows each case ran; coverage counts them.
  const std::size_t ran = run_grid(grid,
                                   o.coverage   ? recording::counts
                                   : o.suspects ? recording::rows_run
                                                : recording::none,
                                   o.jobs);
  // With 3 microprograms and 20 cases, the message counts out of 60 runs. cannot_run() is called
  // for its clearing up and its TAP line; its 2 is dropped for the shell's convention of 128 plus
  // the signal, 130 for SIGINT.
  if (const int signal = interrupt_signal()) {
    // An interrupted run makes no report: none would be complete.
    const std::string why =
        "interrupted by signal " + std::to_string(signal) + " after " + std::to_string(ran) +
        " of " + std::to_string(grid.microprograms.size() * grid.cases.size()) + " runs of a case";
    std::fprintf(stderr, "%s: %s; no report written\n", program, why.c_str());
    cannot_run(o, why);
    return 128 + signal;
  }

  std::string out = o.out == format::tap      ? tap_report(grid)
                    : o.out == format::json   ? json_report(grid)
                    : o.out == format::github ? github_report(grid) + counts_line(grid)
                                              : human_report(grid);
  if (o.coverage && o.lcov.empty() && o.out != format::json) out += coverage_report(grid);
  if (o.similar && o.out == format::text) out += similar_report(grid);
  if (o.suspects && o.out == format::text) out += suspects_report(grid);
  if (o.suspects && o.out == format::json) out += suspects_json(grid);
  std::string error;
  bool written = write_output("", out, error);
  // Texts are made only for the paths that were given. The roster is not in this list, since its
  // text depends on the points worked out further down.
  const std::pair<const std::string*, std::string> reports[] = {
      {&o.junit, o.junit.empty() ? "" : junit_report(grid, started)},
      {&o.csv, o.csv.empty() ? "" : gradebook_csv(grid, *students)},
      {&o.lcov, o.lcov.empty() ? "" : lcov_report(grid)}};
  // A report that this run could not make is removed, not left from an earlier run.
  std::vector<const std::string*> unmade = o.reports();
  // Erases by address, not by text; the parameter is a reference, so &path is the address that
  // reports() gave out.
  auto made = [&](const std::string& path) { std::erase(unmade, &path); };
  for (const auto& [path, text] : reports) {
    // One failure stops the writes that follow. If the CSV fails after the JUnit file was written,
    // the CSV, LCOV and roster paths stay in unmade and are removed below, while the JUnit file
    // remains.
    if (written && !path->empty()) written = write_output(*path, text, error);
    if (written) made(*path);
  }
  if (written && !o.feedback.empty())
    written = write_feedback(o.feedback, grid, *students, o.hidden_visibility, error);
  bool roster_complete = true;
  if (written && roster_text) {
    std::vector<int> points;
    // One total for each microprogram, in the same order as students, so that fill_roster() can
    // pair them by index.
    for (std::size_t m = 0; m < grid.microprograms.size(); ++m)
      points.push_back(total_points(grid, m).earned);
    const filled_roster filled =
        fill_roster(*roster_text, o.roster_key, o.roster_score, *students, points);
    for (const std::string& key : filled.without_work)
      std::fprintf(stderr, "%s: %s: %s has no submission\n", program, o.roster.c_str(),
                   key.c_str());
    for (const std::string& name : filled.not_on_roster)
      std::fprintf(stderr, "%s: %s: no row for student %s\n", program, o.roster.c_str(),
                   name.c_str());
    // Students without work and work without a row are warned of but do not hold back the roster;
    // they only turn the exit status into 1.
    roster_complete = filled.without_work.empty() && filled.not_on_roster.empty();
    if (filled.error) error = o.roster + ": " + *filled.error;
    // A roster that could not be filled is not written, because the right side is skipped on an
    // error. Its path then stays in unmade and is cleared.
    written = !filled.error && write_output(o.roster_out, filled.text, error);
    if (written) made(o.roster_out);
  }
  if (!written) {
    for (const std::string* report : unmade) remove_output(*report);
    // Not the 1 of failed cases: a script must not take the run for a grading.
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 2;
  }
  // 1 stands for a completed run with failed cases or an incomplete roster.
  return grid.failed() > 0 || !roster_complete ? 1 : 0;
}
