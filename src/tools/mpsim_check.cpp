// mpsim-check: finds what the machine would silently get wrong in a microprogram and its
// program, before they run.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "check/checker.hpp"
#include "check/summary.hpp"
#include "source/rules.hpp"
#include "source/suggest.hpp"
#include "tools/version.hpp"

namespace {

using namespace mpsim;

constexpr const char* program = "mpsim-check";

constexpr const char* usage =
    "usage: mpsim-check [--strict] [--timing] [--summary] [--format=text|json] [--no-RULE]...\n"
    "                   [--RULE]...\n"
    "                   [DIR | FILE...]\n"
    "Checks \"mpgm.txt\" and, when it is there, \"in.obj\" of DIR (default: the current\n"
    "directory), or the files named: a control store file, a microcode source (.mc, which is\n"
    "assembled first) and an object program (.obj). Each finding is one line,\n"
    "FILE:LINE: warning|error: message [rule]. Exit status: 0 when nothing at error level was\n"
    "found, 1 otherwise, 2 on usage errors.\n"
    "  --strict        warnings count as errors\n"
    "  --summary       print the rows and decode slots that the microprogram takes and\n"
    "                  leaves free, and each instruction's entry, clocks and rows\n"
    "  --timing        print each instruction's clocks beside the time table's and the\n"
    "                  declared figure, and warn where they differ\n"
    "  --format=json   one JSON object a finding: file, line, severity, rule, message\n"
    "  --no-RULE       leave a rule out (in a .mc source also \"# allow: RULE\" on the row)\n"
    "  --RULE          report a rule that is off by default\n"
    "  --version       print the version and exit\n"
    "  -h, --help      print this help and exit\n"
    "Rules:\n";

struct Options {
  bool strict = false, timing = false, summary = false, json = false;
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
    } else if (a == "--format=json" || a == "--format=text") {
      o.json = a == "--format=json";
    } else if (a == "--format" && i + 1 < argc) {
      const std::string f = argv[++i];
      if (f != "json" && f != "text")
        return usage_error("--format is text or json, not \"" + f + "\"");
      o.json = f == "json";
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
    const checked_microprogram c = check_microprogram(dir + "mpgm.txt", with_program);
    if (with_program) check_object_program(dir + "in.obj", &c, found);
  } else {
    std::vector<std::string> programs, microprograms;
    for (const std::string& path : o.operands) {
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
    return fa != fb ? fa < fb : a.line < b.line;
  });
  int errors = 0;
  for (const finding& f : found) {
    finding_level level = rule_of(f.rule).level;
    for (const auto& [rule, set] : o.levels) {
      if (rule == f.rule) level = set;
    }
    if (level == finding_level::off) continue;
    if (o.strict && level == finding_level::warning) level = finding_level::error;
    errors += level == finding_level::error;
    if (o.json) {
      const nlohmann::json j = {{"file", f.file},
                                {"line", f.line},
                                {"severity", level_name(level)},
                                {"rule", rule_name(f.rule)},
                                {"message", f.message}};
      std::puts(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    } else {
      const std::string where = f.file + (f.line > 0 ? ":" + std::to_string(f.line) : "");
      std::printf("%s: %s: %s [%s]\n", where.c_str(), level_name(level), f.message.c_str(),
                  std::string(rule_name(f.rule)).c_str());
    }
  }
  if (!o.json) std::fputs(timing.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write standard output\n", program);
    return 1;
  }
  return errors > 0 ? 1 : 0;
}
