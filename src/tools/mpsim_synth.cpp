// mpsim-synth: the fewest clocks an instruction can take on this datapath, the rows that take
// them, and where the solver can show it, that no rows take fewer.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "cli/programs.hpp"
#include "equiv/synthesis.hpp"
#include "io/output_file.hpp"
#include "microcode/assembler.hpp"
#include "microcode/printer.hpp"
#include "report/json_writer.hpp"
#include "source/suggest.hpp"
#include "testing/runner.hpp"
#include "tools/limit.hpp"

namespace {

using namespace mpsim;

// Searches for the shortest rows that carry out an instruction, starting from a reference
// microprogram, and can write the reference back with those rows in it. main loads the reference
// and assembles a source a second time for its labels and lines; named() or slots_of() picks the
// slots and synthesize_each() searches them. The results become text through title() and
// outcome(), or JSON through json_of(). With an output path, rewritten() edits the source lines
// and checks them against with_rows_found(), while a store is patched and disassembled. The exit
// status tells proved minima (0) from unproved ones (1).
constexpr const char* program = "mpsim-synth";

// This one-argument form hides the two-argument one from ordinary lookup inside this namespace;
// the call still reaches that one through the type of its first argument.
int usage_error(const std::string& why) { return usage_error(synth_command_line(), why); }

// The instruction that MNEMONIC names: a declared mnemonic, "op N" or "xop N".
std::optional<slot_result> named(const instruction_set& isa, const std::string& name,
                                 std::string& error) {
  const std::vector<slot_result> slots = slots_of(isa);
  // Declared mnemonics are tried before the numeric forms. The mnemonic is the form's first word,
  // or the whole form where it has no space; slots with an empty form are passed over.
  for (const slot_result& s : slots) {
    const std::string mnemonic = s.form.substr(0, s.form.find(' '));
    if (!mnemonic.empty() && same_letters(mnemonic, name)) return s;
  }
  long long n = -1;
  char kind[4] = {}, rest = 0;
  // Exactly two conversions must succeed: the %c is there to catch anything after the number, so
  // "op 12" gives 2 and passes while "op 12x" gives 3 and does not. The width in %3s keeps the
  // word and its terminator within kind[4].
  if (std::sscanf(name.c_str(), "%3s %lld%c", kind, &n, &rest) == 2 &&
      (std::strcmp(kind, "op") == 0 || std::strcmp(kind, "xop") == 0)) {
    const bool xop = kind[0] == 'x';
    const std::string why = why_no_row(xop, n, std::to_string(n));
    // This has to come before slot_named() is dereferenced below: a number without a row leaves
    // here with its reason.
    if (!why.empty()) {
      error = why;
      return std::nullopt;
    }
    const decode_slot slot = *slot_named(xop, n);
    // A slot that the set lists is returned with its form. Otherwise a bare result is built, and
    // its empty form makes title() show the slot alone.
    for (const slot_result& s : slots)
      if (s.entry.index() == slot.index()) return s;
    slot_result s;
    s.entry = slot;
    if (slot.is_trap()) s.trap_code = 0;
    return s;
  }
  std::vector<std::string> mnemonics;
  for (const instruction_form& f : isa.forms) mnemonics.push_back(f.mnemonic);
  // These are views into the strings of mnemonics, which must stay alive and unchanged until the
  // message is built.
  const std::vector<std::string_view> known(mnemonics.begin(), mnemonics.end());
  error = isa.name + " declares no instruction \"" + name + "\"" + did_you_mean(name, known) +
          "; an instruction is a mnemonic of its set, op N or xop N";
  return std::nullopt;
}

std::string title(const slot_result& s) {
  return s.form.empty() ? s.slot() : s.form + " (" + s.slot() + ")";
}

// What was found, in a line: "5 clocks, proved minimal (the reference takes 6); 1.9 s".
std::string outcome(const synthesis_result& r) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", r.seconds);
  // A negative reference_clocks marks an instruction that was not searched, so the note stands in
  // for the clock counts.
  if (r.reference_clocks < 0) return "not searched: " + r.note;
  std::string line = std::to_string(r.clocks) + " clocks, ";
  // Three strengths of answer, strongest first. With clocks 5, fewest_possible 4 and a reference
  // of 6, unproved, the line reads "5 clocks, not proved minimal: fewer than 4 are ruled out (the
  // reference takes 6)", then the time.
  if (r.proved_minimal)
    line += "proved minimal";
  else if (r.fewest_possible > 0)
    line +=
        "not proved minimal: fewer than " + std::to_string(r.fewest_possible) + " are ruled out";
  else
    line += "not proved minimal";
  line += " (the reference takes " + std::to_string(r.reference_clocks) + ")";
  if (!r.found) line += "; the reference's rows stay: " + r.note;
  return line + "; " + seconds;
}

// Gives one object and a newline. main joins these as they are, so several results make a sequence
// of objects and not an array.
std::string json_of(const synthesis_result& r, const std::vector<std::string>& rows) {
  json_writer j;
  j.begin_object()
      .member("instruction", r.slot.form)
      .member("slot", r.slot.slot())
      .member("clocks", r.clocks)
      .member("reference_clocks", r.reference_clocks);
  j.key("rows").begin_array();
  for (const std::string& line : rows) j.value(line);
  j.end_array()
      .member("proved_minimal", r.proved_minimal)
      .member("seconds", r.seconds)
      .member("note", r.note)
      .end_object();
  return j.text() + "\n";
}

// The name that row 0 goes by in the source: its first label, else "fetch" where no other row
// has that label, else its number.
std::string fetch_name(const microprogram* source) {
  // Without a source there are no labels that "fetch" could clash with.
  if (!source) return "fetch";
  for (const source_row& row : source->rows) {
    if (row.row == 0 && !row.labels.empty()) return row.labels[0].name;
  }
  // Row 0 has no label once this loop is reached, so a "fetch" found here belongs to another row,
  // and a jump by that name would go there; the number 0 cannot be mistaken.
  for (const source_row& row : source->rows) {
    for (const label& l : row.labels)
      if (l.name == "fetch") return "0";
  }
  return "fetch";
}

// The reference with the rows that each result found in place of its instruction's own.
void with_rows_found(const char (&reference)[control_store_rows][row_positions],
                     const std::vector<synthesis_result>& results,
                     char (&ms)[control_store_rows][row_positions]) {
  // The whole store is copied first, so rows that no result replaces, and those of results that
  // found nothing, stay as the reference has them. The rows to replace are looked up in the
  // reference, not in ms, which changes as the loop goes on.
  std::memcpy(ms, reference, sizeof ms);
  for (const synthesis_result& r : results) {
    if (!r.found) continue;
    for (const int row : rows_to_place(reference, r.slot.entry))
      std::memcpy(ms[row], r.ms[row], row_positions);
  }
}

// The source with each result's rows in place of its instruction's: the lines of the rows it
// replaces go, the rows found stand where its entry stood, and its .instruction line gives the
// new clocks. Checked by assembling it: the rows must come out exactly as found.
std::optional<std::string> rewritten(const Source& src, const microprogram& mp,
                                     const char (&ms)[control_store_rows][row_positions],
                                     const std::vector<synthesis_result>& results,
                                     std::string& error) {
  std::vector<std::string> lines;
  for (int n = 1; n <= src.line_count(); ++n) lines.emplace_back(src.line(n));
  std::vector<bool> gone(lines.size() + 1, false);
  // gone and before are indexed by line number, which starts at 1, while lines starts at 0. The
  // last element of before holds what goes after the last line: for 3 lines there are 5 elements,
  // 1 to 3 for the lines and 4 for the end.
  std::vector<std::vector<std::string>> before(lines.size() + 2);
  const std::string fetch = fetch_name(&mp);
  for (const synthesis_result& r : results) {
    if (!r.found) continue;
    for (const int row : rows_to_place(ms, r.slot.entry)) {
      // source_of gives an index into mp.rows, negative where the source has no such row; only
      // rows that are written in the source have a line to drop.
      const int s = mp.source_of[row];
      if (s >= 0) gone[mp.rows[static_cast<std::size_t>(s)].line] = true;
    }
    std::vector<std::string> found = rows_in_microcode(r, fetch);
    const int entry_row = mp.source_of[r.slot.entry.row()];
    if (entry_row < 0) {  // no row of the source stood there: the rows go at its end
      before.back().insert(before.back().end(), found.begin(), found.end());
    } else {
      // The entry keeps what stood before its actions on its line: its labels.
      const source_row& entry = mp.rows[static_cast<std::size_t>(entry_row)];
      // column counts from 1, so an entry at column 7 keeps its first 6 characters, and the found
      // row follows from its '@'. The first row found must therefore contain an '@'.
      found[0] = lines[static_cast<std::size_t>(entry.line - 1)].substr(
                     0, static_cast<std::size_t>(entry.column - 1)) +
                 found[0].substr(found[0].find('@'));
      before[static_cast<std::size_t>(entry.line)] = found;
    }
    for (const instruction_form& f : mp.instructions) {
      // A form with no positive line number has no line here to edit, and line - 1 would not be a
      // valid index.
      if (f.entry.index() != r.slot.entry.index() || f.line <= 0) continue;
      std::string& line = lines[static_cast<std::size_t>(f.line - 1)];
      const std::string clocks = "clocks " + std::to_string(r.clocks);
      static const std::regex written("clocks[ \t]+[0-9]+");
      if (std::regex_search(line, written)) {
        // Only the first match changes: with 5 clocks found, "clocks 6" becomes "clocks 5" and the
        // rest of the line is kept.
        line = std::regex_replace(line, written, clocks, std::regex_constants::format_first_only);
      } else {
        // A line without a clocks clause gets one ahead of its comment, where it is still code: "X
        // # n" becomes "X  clocks 5   # n". Trailing blanks are cut from the code part first.
        const std::size_t comment = line.find('#');
        std::string code = line.substr(0, comment);
        code.erase(code.find_last_not_of(" \t") + 1);
        line = code + "  " + clocks +
               (comment == std::string::npos ? "" : "   " + line.substr(comment));
      }
    }
  }
  std::string text;
  // The text is put together only now, so the line numbers from the assembler held good through
  // all the edits above. New rows come out ahead of the line they belong to, and then the line
  // itself unless it is gone.
  for (std::size_t n = 1; n <= lines.size(); ++n) {
    for (const std::string& l : before[n]) text += l + "\n";
    if (!gone[n]) text += lines[n - 1] + "\n";
  }
  for (const std::string& l : before.back()) text += l + "\n";

  Diagnostics diagnostics;
  const microprogram out = assemble_microcode(Source(src.name(), text), diagnostics);
  char expected[control_store_rows][row_positions];
  with_rows_found(ms, results, expected);
  bool same = !diagnostics.has_errors();
  // The whole store is compared, so a change to a row that no result touched fails too, for
  // instance where a label now leads elsewhere. Rows are compared by their masks and not by their
  // characters.
  for (int row = 0; row < control_store_rows; ++row)
    same = same && mask_of(out.ms[row]) == mask_of(expected[row]);
  if (!same) {
    error = src.name() + ": the rows found could not be written into the source as found";
    return std::nullopt;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  synthesis_options options;
  unsigned jobs = 0;
  bool json = false, all = false;
  std::string output;
  std::vector<given_option> given;
  std::vector<std::string> operands;
  if (auto status = parse_command_line(synth_command_line(), argc, argv, given, operands))
    return *status;
  for (const given_option& g : given) {
    switch (g.key) {
      case synth_options::output: output = g.value; break;
      case synth_options::format: json = g.value == "json"; break;
      case synth_options::seconds: {
        const std::optional<int> n = count_in(g.value.c_str(), 1, 86400);
        if (!n) return usage_error("--seconds takes a number of seconds, 1..86400");
        options.seconds = *n;
        break;
      }
      // Zero is refused here, so jobs reaches synthesize_each() as 0 only when -j is not given.
      case synth_options::jobs: {
        const std::optional<int> n = count_in(g.value.c_str(), 1, 1024);
        if (!n) return usage_error("-j takes a number of threads, 1..1024");
        jobs = static_cast<unsigned>(*n);
        break;
      }
      case synth_options::all: all = true; break;
      case synth_options::strict: options.strict = true; break;
      case synth_options::shared: options.shared = true; break;
    }
  }
  if (operands.empty()) return usage_error("a reference, and the instruction to search for");
  if (!all && operands.size() < 2) return usage_error("the instruction to search for, or --all");
  if (all && operands.size() > 1) return usage_error("--all takes the reference alone");
  const std::string reference_path = operands[0];
  // The file is read once for the rows and, if a source, again for its lines; standard input could
  // not be read twice.
  if (reference_path == "-") return usage_error("the reference is read from a file, not -");
  std::string mnemonic;
  // The words are joined by single spaces, so op 12 as two arguments and "op 12" as one both give
  // the string that named() expects.
  for (std::size_t k = 1; k < operands.size(); ++k) mnemonic += (k == 1 ? "" : " ") + operands[k];
  const std::vector<std::string> inputs{reference_path};
  // Checked before the search, which may run long, and before anything is written.
  if (const std::string* input = written_over(output, inputs)) {
    std::fprintf(stderr, "%s: %s is the input %s: it would be written over\n", program,
                 output.c_str(), input->c_str());
    return 2;
  }

  const microprogram_under_test reference = load_microprogram(reference_path);
  if (reference.error) {
    std::fprintf(stderr, "%s: %s\n%s", program, reference.error->c_str(),
                 reference.messages.c_str());
    return 2;
  }
  // An instruction set that the reference declares itself takes precedence over the default one.
  const std::optional<instruction_set> isa =
      reference.declared ? reference.declared : load_instruction_set("", program);
  if (!isa) return 2;
  // The source again, for its labels and lines: the same bytes as the rows were read from.
  std::optional<microprogram> source;
  std::optional<Source> text;
  if (is_microcode_source(reference_path)) {
    std::string error;
    text = read_source(reference_path, error);
    Diagnostics ignored;
    if (text) source = assemble_microcode(*text, ignored);
    // The results come from the first reading and are written into the lines of the second, so
    // both must give the same store. A second reading that fails leaves source empty and ends here
    // as well.
    if (!source || std::memcmp(source->ms, reference.ms, sizeof reference.ms) != 0) {
      std::fprintf(stderr, "%s: %s: changed while it was read\n", program, reference_path.c_str());
      return 2;
    }
  }

  std::vector<slot_result> asked;
  if (all) {
    asked = slots_of(*isa);
  } else {
    std::string error;
    const std::optional<slot_result> one = named(*isa, mnemonic, error);
    if (!one) {
      std::fprintf(stderr, "%s: %s\n", program, error.c_str());
      return 2;
    }
    asked.push_back(*one);
  }

  const std::vector<synthesis_result> results =
      synthesize_each(reference.ms, asked, *isa, options, jobs);

  std::string out;
  bool all_proved = true;
  const std::string fetch = fetch_name(source ? &*source : nullptr);
  for (const synthesis_result& r : results) {
    // Under --all, instructions that were not searched do not count against the exit status; one
    // asked for by name does.
    const bool counts = !all || r.reference_clocks >= 0;
    if (counts && !r.proved_minimal) all_proved = false;
    const std::vector<std::string> rows = rows_in_microcode(r, fetch);
    if (json) {
      out += json_of(r, rows);
      continue;
    }
    out += title(r.slot) + ": " + outcome(r) + "\n";
    for (const std::string& line : rows) out += line + "\n";
  }

  std::string error;
  // The file is written before the results are printed, so if it fails, the run ends with 2 and
  // prints no results.
  if (!output.empty()) {
    // The source with the rows found: the reference's own, or a store's disassembly.
    std::string with;
    if (source) {
      const std::optional<std::string> edited =
          rewritten(*text, *source, reference.ms, results, error);
      if (!edited) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 2;
      }
      with = *edited;
    } else {
      // Static storage keeps a whole Machine off the stack.
      static Machine m;
      with_rows_found(reference.ms, results, m.ms);
      with = disassemble_control_store(m, reference_path);
    }
    // A store where the output's name is not a source's.
    if (!is_microcode_source(output)) {
      Diagnostics ignored;
      with = control_store_file(assemble_microcode(Source(output, with), ignored));
    }
    if (!write_output(output, with, error)) {
      std::fprintf(stderr, "%s: %s\n", program, error.c_str());
      return 2;
    }
  }
  if (!write_output("", out, error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 2;
  }
  // An unproved minimum gives 1 even though its results were printed and written; errors above
  // give 2.
  return all_proved ? 0 : 1;
}
