// mpsim-check: finds what the machine would silently get wrong in a microprogram and its
// program, before they run.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "check/checker.hpp"
#include "check/summary.hpp"
#include "io/text_file.hpp"
#include "microcode/assembler.hpp"
#include "report/findings_report.hpp"
#include "source/rules.hpp"
#include "source/suggest.hpp"
#include "tools/usage.hpp"
#include "tools/version.hpp"

namespace {

using namespace mpsim;

constexpr const char* program = "mpsim-check";

constexpr const char* usage =
    "usage: mpsim-check [--strict] [--timing] [--summary] [--format=FORMAT] [--no-RULE]...\n"
    "                   [--RULE]...\n"
    "                   [DIR | FILE...]\n"
    "Checks \"mpgm.txt\" and, when it is there, \"in.obj\" of DIR (default: the current\n"
    "directory), or the files named: a control store file, a microcode source (.mc, which is\n"
    "assembled first) and an object program (.obj). Each finding is one line,\n"
    "FILE:LINE:COLUMN: error|warning|note: message [rule] (FILE: alone for a finding about a\n"
    "whole file). Exit status: 0 when nothing at error level was found, 1 otherwise, 2 on\n"
    "usage errors and files that cannot be read.\n"
    "  --strict        warnings count as errors\n"
    "  --summary       print the rows and decode slots that the microprogram takes and\n"
    "                  leaves free, and each instruction's entry, clocks and rows\n"
    "  --timing        print each instruction's clocks beside the time table's and the\n"
    "                  declared figure, and warn where they differ\n"
    "  --format=FORMAT text; json: a JSON object a line, a finding each (version, file, line,\n"
    "                  column, severity, rule, message; no line or column for a whole file);\n"
    "                  sarif: a SARIF 2.1.0 log; github: GitHub Actions annotations\n"
    "  --no-RULE       leave a rule out (in a .mc source also \"# allow: RULE\" on the row)\n"
    "  --RULE          report a rule that is off by default\n"
    "  --version       print the version and exit\n"
    "  -h, --help      print this help and exit\n"
    "Rules:\n";

struct Options {
  bool strict = false, timing = false, summary = false;
  findings_format out = findings_format::text;
  std::vector<std::string> operands;
  std::vector<level_change> levels;
};

int usage_error(const std::string& why) { return ::usage_error(program, why); }

void print_help() {
  std::fputs(usage, stdout);
  for (const rule& r : rules) {
    std::string name(r.name);
    name.resize(std::max<std::size_t>(26, name.size() + 1), ' ');
    std::printf("  %s%s%s\n", name.c_str(), r.level == finding_level::off ? "(off) " : "",
                std::string(r.description).c_str());
  }
}

// Parses the command line; a status to exit with when there is nothing to check.
std::optional<int> parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--version") {
      print_version("mpsim-check");
      return 0;
    } else if (a == "-h" || a == "--help") {
      print_help();
      return 0;
    } else if (a == "--strict") {
      o.strict = true;
    } else if (a == "--timing") {
      o.timing = true;
    } else if (a == "--summary") {
      o.summary = true;
    } else if (a.rfind("--format=", 0) == 0 || (a == "--format" && i + 1 < argc)) {
      const std::string f = a == "--format" ? argv[++i] : a.substr(9);
      const std::optional<findings_format> named = findings_format_named(f);
      if (!named) return usage_error("--format is text, json, sarif or github, not \"" + f + "\"");
      o.out = *named;
    } else if (a.rfind("--no-", 0) == 0 && find_rule(a.substr(5))) {
      o.levels.push_back({*find_rule(a.substr(5)), finding_level::off});
    } else if (a.rfind("--", 0) == 0 && a.size() > 2 && find_rule(a.substr(2))) {
      const rule& r = rule_of(*find_rule(a.substr(2)));
      o.levels.push_back({r.id, r.level == finding_level::off ? finding_level::note : r.level});
    } else if (a == "--") {
      for (++i; i < argc; ++i) o.operands.push_back(argv[i]);
    } else if (a.size() > 1 && a[0] == '-') {
      // "--no-stale-bux": the rule it is nearest to.
      const std::string name = a.substr(a.rfind("--no-", 0) == 0 ? 5 : a.find_first_not_of('-'));
      const std::string rule = nearest_word(name, rule_names());
      return usage_error("unknown option or rule \"" + a + "\"" +
                         (rule.empty() ? ""
                                       : " (did you mean \"" + a.substr(0, a.size() - name.size()) +
                                             rule + "\"?)"));
    } else {
      o.operands.push_back(a);
    }
  }
  return std::nullopt;
}

bool is_directory(const std::string& path) {
  struct stat s {};
  return stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}
bool exists(const std::string& path) {
  struct stat s {};
  return stat(path.c_str(), &s) == 0;
}

// Each file is read once, whole, before any is checked. One that cannot be read is no
// finding: the check cannot be made (status 2).
std::optional<Source> read(const std::string& path) {
  std::string error;
  std::optional<Source> file = read_source(path, error);
  if (!file) std::fprintf(stderr, "%s: %s: %s\n", program, path.c_str(), error.c_str());
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (auto status = parse(argc, argv, o)) return *status;
  findings found;
  std::string timing;
  auto check_microprogram = [&](const Source& file, bool with_program) {
    checked_microprogram c = is_microcode_source(file.name())
                                 ? check_microcode_source(file, with_program, found)
                                 : check_control_store(file, with_program, found);
    if (o.timing) timing += timing_report(c, found);
    if (o.summary) timing += summary_report(c);
    return c;
  };
  if (o.operands.size() <= 1 && (o.operands.empty() || is_directory(o.operands[0]))) {
    const std::string dir = o.operands.empty() || o.operands[0] == "." ? "" : o.operands[0] + "/";
    const bool with_program = exists(dir + "in.obj");
    const std::optional<Source> microprogram = read(dir + "mpgm.txt");
    const std::optional<Source> program =
        with_program ? read(dir + "in.obj") : Source(dir + "in.obj", "");
    if (!microprogram || !program) return 2;
    const checked_microprogram c = check_microprogram(*microprogram, with_program);
    if (with_program) check_object_program(*program, &c, found);
  } else {
    std::vector<Source> programs, microprograms;
    for (const std::string& path : o.operands) {
      std::optional<Source> file = read(path);
      if (!file) return 2;
      (path.ends_with(".obj") ? programs : microprograms).push_back(std::move(*file));
    }
    std::optional<checked_microprogram> last;
    for (const Source& file : microprograms) last = check_microprogram(file, !programs.empty());
    for (const Source& file : programs) check_object_program(file, last ? &*last : nullptr, found);
  }

  const std::vector<annotation> shown = findings_in_force(found, o.levels, o.strict);
  std::string out = findings_report(o.out, program, shown);
  if (o.out == findings_format::text) out += timing;
  std::fputs(out.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write standard output\n", program);
    return 2;
  }
  return std::any_of(shown.begin(), shown.end(),
                     [](const annotation& a) { return a.level == finding_level::error; })
             ? 1
             : 0;
}
