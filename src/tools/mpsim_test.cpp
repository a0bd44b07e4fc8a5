// mpsim-test: runs the cases of test files against microprograms, each case a run of the
// machine in memory; grades many microprograms at once.
#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "io/interrupt.hpp"
#include "io/output_file.hpp"
#include "report/grading.hpp"
#include "report/roster.hpp"
#include "report/similar.hpp"
#include "report/test_reports.hpp"
#include "testing/reports.hpp"
#include "testing/runner.hpp"
#include "testing/test_run.hpp"
#include "tools/limit.hpp"
#include "tools/usage.hpp"
#include "tools/version.hpp"

namespace {

using namespace mpsim;

constexpr const char* program = "mpsim-test";

constexpr const char* usage =
    "usage: mpsim-test [-m MICROCODE]... [options] TESTFILE...\n"
    "Runs the cases of the test files against each microprogram (a control store file or a\n"
    ".mc source; default \"mpgm.txt\"). Exit status: 0 when every case passed on every\n"
    "microprogram (skipped and to-do cases aside), 1 when any failed or could not run, 2 on\n"
    "usage errors, a test file that cannot be read or is malformed, or a report that cannot\n"
    "be written.\n"
    "  -m, --microcode FILE  a microprogram to test; give it again for more (a class)\n"
    "      --isa SET.mc      the mnemonics of the cases' programs (else the test file's isa\n"
    "                        line, else the bundled instruction set)\n"
    "      --format=FORMAT   what standard output gets: text (FILE:LINE: before each failed\n"
    "                        case, for editors), tap (TAP version 13), json (a JSON object a\n"
    "                        case and microprogram, a line each) or github (an annotation\n"
    "                        at each failed case, then the counts)\n"
    "      --tap, --json     --format=tap, --format=json\n"
    "      --junit FILE      also write a JUnit XML report, a test suite per microprogram and\n"
    "                        test file\n"
    "      --csv FILE        also write the gradebook: a row per microprogram with its student,\n"
    "                        status, the points of each case (a column FILE:NAME each), the\n"
    "                        total, what it is out of and the percentage\n"
    "      --student REGEX   a student's name: the first group of REGEX (or its match) in the\n"
    "                        microprogram's path (default: the file name without its ending)\n"
    "      --feedback DIR    write DIR/STUDENT/feedback.txt and results.json for each\n"
    "                        microprogram: what its student may see (hidden cases only say\n"
    "                        whether they passed)\n"
    "      --hidden-visibility V  how results.json shows a hidden case, which it gives whole:\n"
    "                        hidden (the default), after_due_date or after_published\n"
    "      --similar         list the submissions whose rows are the same, in the same places\n"
    "                        or placed elsewhere\n"
    "      --roster FILE     the learning platform's gradebook export (CSV) to fill with the\n"
    "                        points: --roster-key COLUMN (matched against the student's\n"
    "                        name), --roster-score COLUMN (added if missing) and\n"
    "                        --roster-out FILE, where it is written, all else as read\n"
    "      --no-clocks       leave every expectation of clocks out: a design of other timing\n"
    "                        is judged on what it computes\n"
    "      --coverage        report the rows and jump directions that no case reaches\n"
    "      --coverage=lcov FILE  write that coverage as an lcov tracefile, for genhtml\n"
    "  -j, --jobs N          run on N threads (default: every core)\n"
    "      --version         print the version and exit\n"
    "  -h, --help            print this help and exit\n";

int usage_error(const std::string& why) { return ::usage_error(program, why); }

enum class format { text, tap, json, github };

struct Options {
  std::vector<std::string> microprograms, test_files;
  std::string isa, junit, csv, lcov, student, feedback, hidden_visibility = "hidden";
  std::string roster, roster_key, roster_score, roster_out;
  format out = format::text;
  bool coverage = false, no_clocks = false, similar = false;
  unsigned jobs = 0;
  // The files a run writes besides standard output (the feedback folder apart).
  std::vector<const std::string*> reports() const { return {&junit, &csv, &lcov, &roster_out}; }
};

std::optional<int> parse(int argc, char** argv, Options& o) {
  enum {
    isa = 1000,
    tap,
    json,
    form,
    junit,
    csv,
    cover,
    student,
    feedback,
    hidden_visibility,
    roster,
    roster_key,
    roster_score,
    roster_out,
    no_clocks,
    similar
  };
  static const option long_options[] = {
      {"microcode", required_argument, nullptr, 'm'},
      {"isa", required_argument, nullptr, isa},
      {"tap", no_argument, nullptr, tap},
      {"json", no_argument, nullptr, json},
      {"format", required_argument, nullptr, form},
      {"junit", required_argument, nullptr, junit},
      {"csv", required_argument, nullptr, csv},
      {"student", required_argument, nullptr, student},
      {"feedback", required_argument, nullptr, feedback},
      {"hidden-visibility", required_argument, nullptr, hidden_visibility},
      {"roster", required_argument, nullptr, roster},
      {"roster-key", required_argument, nullptr, roster_key},
      {"roster-score", required_argument, nullptr, roster_score},
      {"roster-out", required_argument, nullptr, roster_out},
      {"no-clocks", no_argument, nullptr, no_clocks},
      {"similar", no_argument, nullptr, similar},
      {"coverage", optional_argument, nullptr, cover},
      {"jobs", required_argument, nullptr, 'j'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'v'},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, ":m:j:h", long_options, nullptr)) != -1;) {
    switch (c) {
      case 'm': o.microprograms.push_back(optarg); break;
      case isa: o.isa = optarg; break;
      case tap: o.out = format::tap; break;
      case json: o.out = format::json; break;
      case form: {
        static constexpr std::pair<const char*, format> formats[] = {{"text", format::text},
                                                                     {"tap", format::tap},
                                                                     {"json", format::json},
                                                                     {"github", format::github}};
        const auto* f = std::find_if(std::begin(formats), std::end(formats), [](const auto& p) {
          return std::strcmp(p.first, optarg) == 0;
        });
        if (f == std::end(formats)) {
          return usage_error("--format is text, tap, json or github, not \"" + std::string(optarg) +
                             "\"");
        }
        o.out = f->second;
        break;
      }
      case junit: o.junit = optarg; break;
      case csv: o.csv = optarg; break;
      case student: try { std::regex{optarg};
        } catch (const std::regex_error&) {
          return usage_error("--student takes a regular expression, not \"" + std::string(optarg) +
                             "\"");
        }
        o.student = optarg;
        break;
      case feedback: o.feedback = optarg; break;
      case hidden_visibility:
        if (std::find(std::begin(hidden_visibilities), std::end(hidden_visibilities),
                      std::string_view(optarg)) == std::end(hidden_visibilities)) {
          return usage_error(
              "--hidden-visibility is hidden, after_due_date or after_published, "
              "not \"" +
              std::string(optarg) + "\"");
        }
        o.hidden_visibility = optarg;
        break;
      case roster: o.roster = optarg; break;
      case roster_key: o.roster_key = optarg; break;
      case roster_score: o.roster_score = optarg; break;
      case roster_out: o.roster_out = optarg; break;
      case no_clocks: o.no_clocks = true; break;
      case similar: o.similar = true; break;
      case cover:
        o.coverage = true;
        if (optarg != nullptr) {
          if (std::strcmp(optarg, "lcov") != 0)
            return usage_error("--coverage=lcov takes the tracefile to write; no other kind");
          if (optind >= argc) return usage_error("--coverage=lcov needs the tracefile to write");
          o.lcov = argv[optind++];
        }
        break;
      case 'j': {
        const std::optional<int> n = count_in(optarg, 1, 1024);
        if (!n) {
          return usage_error("-j takes a number of threads, 1..1024, not \"" + std::string(optarg) +
                             "\"");
        }
        o.jobs = static_cast<unsigned>(*n);
        break;
      }
      case 'h': std::fputs(usage, stdout); return 0;
      case 'v': return print_version("mpsim-test");
      default: return usage_error(getopt_error(c, optopt, argv[optind - 1]));
    }
  }
  for (int i = optind; i < argc; ++i) o.test_files.push_back(argv[i]);
  if (o.test_files.empty()) return usage_error("no test file");
  const int roster_options =
      !o.roster.empty() + !o.roster_key.empty() + !o.roster_score.empty() + !o.roster_out.empty();
  if (roster_options % 4 != 0)
    return usage_error("--roster, --roster-key, --roster-score and --roster-out go together");
  std::vector<std::string> inputs = o.test_files;
  inputs.insert(inputs.end(), o.microprograms.begin(), o.microprograms.end());
  inputs.insert(inputs.end(), {o.isa, o.roster});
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
    roster_text = std::string(roster->text());
  }

  std::string why;  // the first reason
  isa_files isa_read;
  const std::optional<std::vector<test_file>> files =
      read_test_files(o.test_files, o.isa, o.no_clocks, program, isa_read, why);
  if (!files) return cannot_run(o, why);

  test_grid grid;
  const bool named = !o.microprograms.empty();
  if (!named) {
    const chosen_microprogram chosen = microprogram_named_by(*files, o.isa);
    if (chosen.error) {
      usage_error(*chosen.error);
      return cannot_run(o, "the test files name two instruction sets");
    }
    o.microprograms.push_back(chosen.path);
    grid.chosen_by = chosen.chosen_by;
  }
  std::string names_error;
  const std::optional<std::vector<std::string>> students =
      student_names(o.microprograms, o.student, names_error);
  if (!students) {
    std::fprintf(stderr, "%s: %s\n", program, names_error.c_str());
    return cannot_run(o, names_error);
  }
  for (const test_file& f : *files) {
    for (const test_case& c : f.cases) grid.cases.push_back({&f, &c});
  }
  for (const std::string& path : o.microprograms) {
    const auto read = isa_read.find(path);  // the test files' instruction set, read already
    grid.microprograms.push_back(read != isa_read.end() ? load_microprogram(read->second)
                                                        : load_microprogram(path));
    const microprogram_under_test& u = grid.microprograms.back();
    if (u.error) std::fprintf(stderr, "%s: %s\n%s", program, u.error->c_str(), u.messages.c_str());
  }
  // Where -m named them, the cases may be run against instructions they were not written for.
  if (named) warn_of_other_mnemonics(grid.microprograms, *files, o.isa, isa_read, program);
  const std::size_t ran = run_grid(grid, o.coverage, o.jobs);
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
  std::string error;
  bool written = write_output("", out, error);
  const std::pair<const std::string*, std::string> reports[] = {
      {&o.junit, o.junit.empty() ? "" : junit_report(grid, started)},
      {&o.csv, o.csv.empty() ? "" : gradebook_csv(grid, *students)},
      {&o.lcov, o.lcov.empty() ? "" : lcov_report(grid)}};
  // A report that this run could not make is removed, not left from an earlier run.
  std::vector<const std::string*> unmade = o.reports();
  auto made = [&](const std::string& path) { std::erase(unmade, &path); };
  for (const auto& [path, text] : reports) {
    if (written && !path->empty()) written = write_output(*path, text, error);
    if (written) made(*path);
  }
  if (written && !o.feedback.empty())
    written = write_feedback(o.feedback, grid, *students, o.hidden_visibility, error);
  bool roster_complete = true;
  if (written && roster_text) {
    std::vector<int> points;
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
    roster_complete = filled.without_work.empty() && filled.not_on_roster.empty();
    if (filled.error) error = o.roster + ": " + *filled.error;
    written = !filled.error && write_output(o.roster_out, filled.text, error);
    if (written) made(o.roster_out);
  }
  if (!written) {
    for (const std::string* report : unmade) remove_output(*report);
    // Not the 1 of failed cases: a script must not take the run for a grading.
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 2;
  }
  return grid.failed() > 0 || !roster_complete ? 1 : 0;
}
