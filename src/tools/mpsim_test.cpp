// mpsim-test: runs the cases of test files against microprograms, each case a run of the
// machine in memory; grades many microprograms at once.
#include <getopt.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "io/output_file.hpp"
#include "report/grading.hpp"
#include "report/similar.hpp"
#include "report/test_reports.hpp"
#include "testing/reports.hpp"
#include "testing/runner.hpp"
#include "tools/limit.hpp"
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
    "      --similar         list the submissions whose rows are the same, in the same places\n"
    "                        or placed elsewhere\n"
    "      --no-clocks       leave every expectation of clocks out: a design of other timing\n"
    "                        is judged on what it computes\n"
    "      --coverage        report the rows and jump directions that no case reaches\n"
    "      --coverage=lcov FILE  write that coverage as an lcov tracefile, for genhtml\n"
    "  -j, --jobs N          run on N threads (default: every core)\n"
    "      --version         print the version and exit\n"
    "  -h, --help            print this help and exit\n";

int usage_error(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n%s", program, why.c_str(), usage);
  return 2;
}

enum class format { text, tap, json, github };

struct Options {
  std::vector<std::string> microprograms, test_files;
  std::string isa, junit, csv, lcov, student, feedback;
  format out = format::text;
  bool coverage = false, no_clocks = false, similar = false;
  unsigned jobs = 0;
};

std::optional<int> parse(int argc, char** argv, Options& o) {
  enum { isa = 1000, tap, json, form, junit, csv, cover, student, feedback, no_clocks, similar };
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
      case ':': return usage_error("an option needs its value");
      default: return usage_error("unknown option");
    }
  }
  for (int i = optind; i < argc; ++i) o.test_files.push_back(argv[i]);
  if (o.test_files.empty()) return usage_error("no test file");
  return std::nullopt;
}

// A run that makes no reports: what an earlier run left at their paths goes, so that nobody
// reads an old report as this run's. In TAP, a reader is told to stop.
int cannot_run(const Options& o, const std::string& why) {
  for (const std::string* report : {&o.junit, &o.csv, &o.lcov}) remove_output(*report);
  if (o.out == format::tap) std::printf("TAP version 13\nBail out! %s\n", why.c_str());
  return 2;
}

// Each microprogram's student: --student's group in its path, else its file name without the
// folder and the ending; a name that two share gets "-2", "-3", ... after the first.
std::vector<std::string> student_names(const Options& o) {
  std::vector<std::string> names;
  const std::regex pattern(o.student.empty() ? "." : o.student);
  for (const std::string& path : o.microprograms) {
    std::string name = std::filesystem::path(path).stem().string();
    std::smatch found;
    if (!o.student.empty() && std::regex_search(path, found, pattern))
      name = found.size() > 1 && found[1].matched ? found[1].str() : found[0].str();
    if (name.empty()) name = "student";
    const std::string base = name;
    for (int n = 2; std::find(names.begin(), names.end(), name) != names.end(); ++n)
      name = base + "-" + std::to_string(n);
    names.push_back(name);
  }
  return names;
}

// Writes each student's feedback.txt and results.json under `dir`; false, with `error`, when a
// file cannot be written.
bool write_feedback(const Options& o, const test_grid& grid,
                    const std::vector<std::string>& students, std::string& error) {
  for (std::size_t m = 0; m < grid.microprograms.size(); ++m) {
    const std::filesystem::path dir = std::filesystem::path(o.feedback) / students[m];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      error = dir.string() + ": " + ec.message();
      return false;
    }
    if (!write_output((dir / "feedback.txt").string(), feedback_text(grid, m, students[m]),
                      error) ||
        !write_output((dir / "results.json").string(), results_json(grid, m), error))
      return false;
  }
  return true;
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

// The path of a test file's instruction set: --isa, its isa line, or "" for the bundled one.
std::string isa_path(const Options& o, const test_file& file) {
  if (!o.isa.empty()) return o.isa;
  if (!file.isa) return "";
  return (std::filesystem::path(file.name).parent_path() / *file.isa).lexically_normal().string();
}

// The instruction set of a test file's programs: --isa, its isa line, or the bundled one.
std::optional<instruction_set> isa_for(const Options& o, const test_file& file) {
  const std::string path = isa_path(o, file);
  std::error_code ec;
  if (!path.empty() && std::filesystem::equivalent(path, file.name, ec)) {
    std::fprintf(stderr, "%s: %s: the test file names itself as its instruction set\n", program,
                 file.name.c_str());
    return std::nullopt;
  }
  return load_instruction_set(path, program);
}

// "MICRO declares ADD as xop 5, the instruction set of t.t (isa.mc) as xop 6": each
// difference between the mnemonics of a .mc microprogram and a test file's instruction set.
void warn_of_other_mnemonics(const Options& o, const std::vector<test_file>& files) {
  for (const std::string& micro : o.microprograms) {
    if (!micro.ends_with(".mc")) continue;  // a control store file names no instructions
    std::string error;
    std::optional<Source> source = read_source(micro, error);
    Diagnostics quiet;
    std::optional<instruction_set> mine;
    if (source) mine = instruction_set_of(*source, quiet);
    if (!mine) continue;  // the cases say why it fails
    std::vector<std::string> compared;
    for (const test_file& f : files) {
      const std::string path = isa_path(o, f);
      if (path == micro || std::find(compared.begin(), compared.end(), path) != compared.end())
        continue;
      compared.push_back(path);
      std::optional<instruction_set> theirs = load_instruction_set(path, program);
      if (!theirs) continue;
      const std::string whose = "the instruction set of " + f.name + " (" + theirs->name + ")";
      for (const instruction_form& t : theirs->forms) {
        const instruction_form* m = mine->find(t.mnemonic);
        if (m == nullptr) {
          std::fprintf(stderr, "%s: warning: %s declares no %s, which %s declares as %s\n", program,
                       micro.c_str(), t.mnemonic.c_str(), whose.c_str(), t.slot_text().c_str());
        } else if (m->slot_text() != t.slot_text()) {
          std::fprintf(stderr, "%s: warning: %s declares %s as %s, %s as %s\n", program,
                       micro.c_str(), t.mnemonic.c_str(), m->slot_text().c_str(), whose.c_str(),
                       t.slot_text().c_str());
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (auto status = parse(argc, argv, o)) return *status;
  const std::string started = timestamp_now();

  std::vector<test_file> files;
  files.reserve(o.test_files.size());
  bool malformed = false;
  std::string why;  // the first reason
  for (const std::string& path : o.test_files) {
    std::string error;
    std::optional<Source> source = read_source(path, error);
    if (!source) {
      std::fprintf(stderr, "%s: %s: %s\n", program, path.c_str(), error.c_str());
      if (!malformed) why = path + ": " + error;
      malformed = true;
      continue;
    }
    Diagnostics d;
    files.push_back(parse_test_file(*source, d));
    if (o.no_clocks) {
      for (test_case& c : files.back().cases) c.clocks.reset();
    }
    if (!d.has_errors()) {
      std::optional<instruction_set> isa = isa_for(o, files.back());
      if (!isa) {
        if (!malformed) why = path + ": its instruction set cannot be read";
        malformed = true;
        continue;
      }
      prepare_cases(files.back(), *isa, d);
    }
    d.print(stderr, *source);
    if (d.has_errors() && !malformed) why = path + ": malformed (the errors are on stderr)";
    malformed = malformed || d.has_errors();
  }
  if (malformed) return cannot_run(o, why);

  // Without -m the instruction set that the test files name is the microprogram tested (its
  // cases are written for it), else "mpgm.txt"; with -m, where the two differ in their
  // mnemonics, the cases may be run against instructions they were not written for.
  test_grid grid;
  if (o.microprograms.empty()) {
    std::string chosen, by;
    for (const test_file& f : files) {
      const std::string path = isa_path(o, f);
      if (path.empty() || path == chosen) continue;
      if (!chosen.empty()) {
        usage_error("the test files name two instruction sets, " + chosen + " and " + path +
                    ": give the microprogram to test with -m");
        return cannot_run(o, "the test files name two instruction sets");
      }
      chosen = path;
      by = o.isa.empty() ? "the isa line of " + f.name : "--isa";
    }
    o.microprograms.push_back(chosen.empty() ? "mpgm.txt" : chosen);
    grid.chosen_by = chosen.empty() ? "" : by;
  } else {
    warn_of_other_mnemonics(o, files);
  }
  for (const test_file& f : files) {
    for (const test_case& c : f.cases) grid.cases.push_back({&f, &c});
  }
  for (const std::string& path : o.microprograms) {
    grid.microprograms.push_back(load_microprogram(path));
    const microprogram_under_test& u = grid.microprograms.back();
    if (u.error) std::fprintf(stderr, "%s: %s\n%s", program, u.error->c_str(), u.messages.c_str());
  }
  grid.results.assign(grid.microprograms.size(), std::vector<case_result>(grid.cases.size()));

  // Microprograms times cases on the threads, each taking the next pair.
  const std::size_t work = grid.microprograms.size() * grid.cases.size();
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t k; (k = next++) < work;) {
      const std::size_t m = k / grid.cases.size(), c = k % grid.cases.size();
      const auto start = std::chrono::steady_clock::now();
      grid.results[m][c] = run_case(grid.microprograms[m], *grid.cases[c].second, o.coverage);
      grid.results[m][c].seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  };
  const unsigned jobs =
      std::max(1u, std::min<unsigned>(o.jobs ? o.jobs : std::thread::hardware_concurrency(),
                                      static_cast<unsigned>(std::max<std::size_t>(work, 1))));
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(worker);
  worker();
  for (std::thread& t : threads) t.join();

  const std::vector<std::string> students = student_names(o);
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
      {&o.csv, o.csv.empty() ? "" : gradebook_csv(grid, students)},
      {&o.lcov, o.lcov.empty() ? "" : lcov_report(grid)}};
  for (const auto& [path, text] : reports) {
    if (written && !path->empty()) written = write_output(*path, text, error);
  }
  if (written && !o.feedback.empty()) written = write_feedback(o, grid, students, error);
  if (!written) {
    // Not the 1 of failed cases: a script must not take the run for a grading.
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 2;
  }
  return grid.failed() > 0 ? 1 : 0;
}
