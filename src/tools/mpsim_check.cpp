// mpsim-check: finds what the machine would silently get wrong in a microprogram and its
// program, before they run.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "check/checker.hpp"
#include "check/summary.hpp"
#ifdef MPSIM_SOLVER
#include "equiv/synthesis.hpp"
#include "testing/runner.hpp"
#endif
#include "cli/programs.hpp"
#include "io/text_file.hpp"
#include "microcode/assembler.hpp"
#include "report/findings_report.hpp"
#include "source/rules.hpp"

namespace {

using namespace mpsim;

// Checks microprograms and object programs and prints the findings. main works on a directory's
// mpgm.txt and in.obj or on a list of operands; in both cases the microprograms are checked first,
// because a program is checked against a microprogram's result. Findings from all files gather in
// one list, and the command line's levels are applied to it once, at the end. Status 1 means that
// an error is among the findings shown, 2 that the check could not be made or its output not
// written.
constexpr const char* program = "mpsim-check";

struct Options {
  bool strict = false, timing = false, summary = false, optimal = false;
  findings_format out = findings_format::text;
  std::vector<std::string> operands;
  std::vector<level_change> levels;
  std::string stdin_kind;  // -x: mc, store or obj
};

// Parses the command line; a status to exit with when there is nothing to check.
std::optional<int> parse(int argc, char** argv, Options& o) {
  std::vector<given_option> given;
  if (auto status = parse_command_line(check_command_line(), argc, argv, given, o.operands))
    return status;
  using namespace check_options;
  for (const given_option& g : given) {
    // Rule options are numbered by their place in the rules table: key rule_on + 3 stands for
    // rules[3]. The rule_on keys lie above the rule_off ones, so this test must come first, or
    // they would be taken for rules to turn off.
    if (g.key >= rule_on) {  // --RULE: on, at its level, or as a note where it is off
      const rule& r = rules[g.key - rule_on];
      o.levels.push_back({r.id, r.level == finding_level::off ? finding_level::note : r.level});
    } else if (g.key >= rule_off) {
      o.levels.push_back({rules[g.key - rule_off].id, finding_level::off});
    } else if (g.key == strict) {
      o.strict = true;
    } else if (g.key == timing) {
      o.timing = true;
    } else if (g.key == summary) {
      o.summary = true;
    } else if (g.key == optimal) {
      o.optimal = true;
    } else if (g.key == check_options::format) {
      o.out = *findings_format_named(g.value);
    } else if (g.key == check_options::kind) {
      o.stdin_kind = g.value;
    }
  }
  return std::nullopt;
}

bool is_directory(const std::string& path) {
  // stat follows links, so a link to a directory counts; a path that cannot be examined does not.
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
  // The message is printed here, so callers need only return 2.
  if (!file) std::fprintf(stderr, "%s: %s: %s\n", program, path.c_str(), error.c_str());
  return file;
}

// Each instruction's clocks beside the fewest that the search finds: "ADD takes 5 clocks; 5 is
// the fewest (proved)", "LDX takes 8 clocks; 6 suffice (proved the fewest): ROW | ROW".
std::string optimal_report(const Source& file, bool is_source) {
#ifdef MPSIM_SOLVER
  const microprogram_under_test m = load_microprogram(file, is_source);
  if (m.error) return "";  // the findings say why
  const std::optional<instruction_set> declared =
      m.declared ? m.declared : load_instruction_set("", program);
  if (!declared) return "";
  const instruction_set& isa = *declared;
  std::vector<slot_result> slots;
  // Trap entries are left out, so only instructions are searched.
  for (const slot_result& s : slots_of(isa))
    if (!s.entry.is_trap()) slots.push_back(s);
  const std::vector<synthesis_result> found = synthesize_each(m.ms, slots, isa, {}, 0);
  std::string out = "fewest clocks, as mpsim-synth finds them:\n";
  // The rest builds one line per result; r.form gives the name up to its first space, or whole
  // when it has none.
  for (const synthesis_result& r : found) {
    const std::string name =
        r.slot.form.empty() ? r.slot.slot() : r.slot.form.substr(0, r.slot.form.find(' '));
    std::string line = name + " takes " + std::to_string(r.reference_clocks) + " clocks; ";
    // A negative count is no number of clocks, so the line begun above is replaced and not
    // extended.
    if (r.reference_clocks < 0) {
      line = name + ": not searched: " + r.note;
    } else if (!r.found) {
      // With fewest_possible 5 this adds "(fewer than 5 ruled out)"; 0 adds nothing.
      line += r.note + (r.fewest_possible > 0
                            ? " (fewer than " + std::to_string(r.fewest_possible) + " ruled out)"
                            : "");
    } else if (r.clocks == r.reference_clocks && r.proved_minimal) {
      line += std::to_string(r.clocks) + " is the fewest (proved)";
    } else {
      // Also reached when the counts are equal but nothing is proved: "takes 5 clocks; 5 suffice:"
      // and then the rows found.
      line += std::to_string(r.clocks) + " suffice" +
              (r.proved_minimal ? " (proved the fewest)" : "") + ":";
      // r.rows holds indexes into the control store found, r.ms, and is printed in its own order.
      for (std::size_t k = 0; k < r.rows.size(); ++k)
        line += (k == 0 ? " " : " | ") + row_in_microcode(r.ms[r.rows[k]], "fetch");
    }
    out += line + "\n";
  }
  return out;
#else
  (void)file, (void)is_source;
  return "";
#endif
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (auto status = parse(argc, argv, o)) return *status;
#ifndef MPSIM_SOLVER
  if (o.optimal) {
    std::fprintf(stderr, "%s: --optimal searches with Z3, which this build left out\n", program);
    return 2;
  }
#endif
  // Shared by all checks below, each of which adds to it.
  findings found;
  std::string timing;
  // What a file is by its name; standard input by -x.
  auto kind_of = [&](const std::string& path) -> std::string {
    if (path == "-") return o.stdin_kind;
    return path.ends_with(".obj") ? "obj" : is_microcode_source(path) ? "mc" : "store";
  };
  auto check_microprogram = [&](const Source& file, bool is_source, bool with_program) {
    // The check must come before the reports, which are made from its result.
    checked_microprogram c = is_source ? check_microcode_source(file, with_program, found)
                                       : check_control_store(file, with_program, found);
    if (o.timing) timing += timing_report(c, found);
    if (o.summary) timing += summary_report(c);
    if (o.optimal) timing += optimal_report(file, is_source);
    return c;
  };
  // One operand that is no directory, "-" for example, goes to the list below.
  if (o.operands.size() <= 1 && (o.operands.empty() || is_directory(o.operands[0]))) {
    // "lab" gives "lab/mpgm.txt"; no operand or "." gives plain "mpgm.txt", without "./".
    const std::string dir = o.operands.empty() || o.operands[0] == "." ? "" : o.operands[0] + "/";
    const bool with_program = exists(dir + "in.obj");
    const std::optional<Source> microprogram = read(dir + "mpgm.txt");
    // A directory without in.obj is still checked: an empty source takes its place, so that an
    // empty optional can only mean a failed read.
    const std::optional<Source> program =
        with_program ? read(dir + "in.obj") : Source(dir + "in.obj", "");
    // Tested after both reads, so that two unreadable files give two messages.
    if (!microprogram || !program) return 2;
    const checked_microprogram c = check_microprogram(*microprogram, false, with_program);
    if (with_program) check_object_program(*program, &c, found);
  } else {
    std::vector<Source> programs, microprograms;
    // Runs parallel to microprograms, so an object program must add nothing to it.
    std::vector<bool> sources;  // of each microprogram: a .mc source
    if (std::count(o.operands.begin(), o.operands.end(), "-") > 1)
      return usage_error(check_command_line(), "standard input (-) can be read once");
    for (const std::string& path : o.operands) {
      if (kind_of(path).empty())
        return usage_error(check_command_line(),
                           "standard input (-) needs its kind: -x mc, store or obj");
      std::optional<Source> file = read(path);
      if (!file) return 2;
      if (kind_of(path) != "obj") sources.push_back(kind_of(path) == "mc");
      (kind_of(path) == "obj" ? programs : microprograms).push_back(std::move(*file));
    }
    // With "a.mc b.mc p.obj" both sources are checked, but p.obj only against b.mc, the last.
    // Without a microprogram the programs are checked with a null pointer.
    std::optional<checked_microprogram> last;
    for (std::size_t k = 0; k < microprograms.size(); ++k)
      last = check_microprogram(microprograms[k], sources[k], !programs.empty());
    for (const Source& file : programs) check_object_program(file, last ? &*last : nullptr, found);
  }

  // The status below is judged by these findings, not by the raw list, so it agrees with what is
  // printed.
  const std::vector<annotation> shown = findings_in_force(found, o.levels, o.strict);
  std::string out = findings_report(o.out, program, shown);
  // The extra reports are plain text and would spoil the other formats, so there they are left
  // out.
  if (o.out == findings_format::text) out += timing;
  std::fputs(out.c_str(), stdout);
  // Output is buffered, so a full disk may show only at the flush; ferror catches a write that
  // failed earlier. Without this test a truncated report could still end with status 0.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write standard output\n", program);
    return 2;
  }
  return std::any_of(shown.begin(), shown.end(),
                     [](const annotation& a) { return a.level == finding_level::error; })
             ? 1
             : 0;
}
