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
#include "report/annotations.hpp"
#include "report/json_writer.hpp"
#include "source/rules.hpp"
#include "source/suggest.hpp"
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

enum class format { text, json, sarif, github };

struct Options {
  bool strict = false, timing = false, summary = false;
  format out = format::text;
  std::vector<std::string> operands;
  std::vector<std::pair<rule_id, finding_level>> levels;
};

int usage_error(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n%s", program, why.c_str(), usage);
  return 2;
}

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
      static constexpr std::pair<const char*, format> formats[] = {{"text", format::text},
                                                                   {"json", format::json},
                                                                   {"sarif", format::sarif},
                                                                   {"github", format::github}};
      const auto* at = std::find_if(std::begin(formats), std::end(formats),
                                    [&](const auto& p) { return f == p.first; });
      if (at == std::end(formats))
        return usage_error("--format is text, json, sarif or github, not \"" + f + "\"");
      o.out = at->second;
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

// A file that cannot be read is no finding: the check cannot be made (status 2).
bool readable(const std::string& path) {
  TextFile file(path.c_str());
  file.peek();  // a directory opens, and fails at its first read
  if (file.failed()) {
    std::fprintf(stderr, "%s: %s\n", program, describe(file.failure()).c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (auto status = parse(argc, argv, o)) return *status;
  findings found;
  std::string timing;
  auto check_microprogram = [&](const std::string& path, bool with_program) {
    checked_microprogram c = path.ends_with(".mc")
                                 ? check_microcode_source(path, with_program, found)
                                 : check_control_store(path, with_program, found);
    if (o.timing) timing += timing_report(c, found);
    if (o.summary) timing += summary_report(c);
    return c;
  };
  if (o.operands.size() <= 1 && (o.operands.empty() || is_directory(o.operands[0]))) {
    const std::string dir = o.operands.empty() || o.operands[0] == "." ? "" : o.operands[0] + "/";
    const bool with_program = exists(dir + "in.obj");
    if (!readable(dir + "mpgm.txt") || (with_program && !readable(dir + "in.obj"))) return 2;
    const checked_microprogram c = check_microprogram(dir + "mpgm.txt", with_program);
    if (with_program) check_object_program(dir + "in.obj", &c, found);
  } else {
    std::vector<std::string> programs, microprograms;
    for (const std::string& path : o.operands) {
      if (!readable(path)) return 2;
      (path.ends_with(".obj") ? programs : microprograms).push_back(path);
    }
    std::optional<checked_microprogram> last;
    for (const std::string& path : microprograms)
      last = check_microprogram(path, !programs.empty());
    for (const std::string& path : programs)
      check_object_program(path, last ? &*last : nullptr, found);
  }

  // Levels: the rule's own, what the command line says, then --strict.
  std::vector<std::string> order;
  for (const finding& f : found) {
    if (std::find(order.begin(), order.end(), f.file) == order.end()) order.push_back(f.file);
  }
  std::stable_sort(found.begin(), found.end(), [&](const finding& a, const finding& b) {
    const auto fa = std::find(order.begin(), order.end(), a.file);
    const auto fb = std::find(order.begin(), order.end(), b.file);
    return fa != fb ? fa < fb : a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  int errors = 0;
  std::vector<annotation> shown;
  for (const finding& f : found) {
    finding_level level = rule_of(f.rule).level;
    for (const auto& [rule, set] : o.levels) {
      if (rule == f.rule) level = set;
    }
    if (level == finding_level::off) continue;
    if (o.strict && level == finding_level::warning) level = finding_level::error;
    errors += level == finding_level::error;
    const int line = static_cast<int>(f.line), column = f.line > 0 ? f.column : 0;
    shown.push_back({f.file, line, column, f.rule, level, "", f.message});
  }
  std::string out;
  switch (o.out) {
    case format::text:
      for (const annotation& a : shown) {
        const std::string where =
            a.file +
            (a.line > 0 ? ":" + std::to_string(a.line) + ":" + std::to_string(a.column) : "");
        out += where + ": " + level_name(a.level) + ": " + a.message + " [" +
               std::string(rule_name(a.rule)) + "]\n";
      }
      out += timing;
      break;
    case format::json:
      for (const annotation& a : shown) {
        json_writer j;
        j.begin_object().member("version", 1).member("file", a.file);
        if (a.line > 0) j.member("line", a.line).member("column", a.column);
        j.member("severity", level_name(a.level))
            .member("rule", rule_name(a.rule))
            .member("message", a.message)
            .end_object();
        out += j.text() + "\n";
      }
      break;
    case format::sarif: out = sarif_log(program, shown); break;
    case format::github: out = github_annotations(shown); break;
  }
  std::fputs(out.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write standard output\n", program);
    return 2;
  }
  return errors > 0 ? 1 : 0;
}
