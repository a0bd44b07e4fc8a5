/*
 * Loads a microprogram into a decoded control store, builds the starting memory of test cases,
 * then runs a case on a machine in memory and compares the end state with what the case expects.
 * For a case with a program, prepare_cases must come before run_case, because start_case copies
 * the image it filled. A failure to load travels as the error of the loaded microprogram, and
 * run_case turns it into a result that was not run. Differences found after a run are gathered as
 * mismatches, and a case passes when there are none. The working machines are static per thread,
 * so they are set anew before each use.
 */
#include "testing/runner.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "control/microstep.hpp"
#include "io/control_store_file.hpp"
#include "io/object_file.hpp"
#include "machine/instruction_word.hpp"
#include "machine/row_model.hpp"
#include "microcode/assembler.hpp"
#include "program/program_assembler.hpp"

namespace mpsim {

std::string word_text(word v) {
  // The cast to 32 bits limits the hex to eight digits, so "0x", the digits and the closing zero
  // take at most 11 characters.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", static_cast<std::uint32_t>(v));
  return std::to_string(v) + " (" + hex + ")";
}

namespace {

// Both ends belong to the range: 5 to 5 gives "5", 3 to 7 gives "3..7".
std::string range_text(const count_range& r) {
  return r.least == r.most ? std::to_string(r.least)
                           : std::to_string(r.least) + ".." + std::to_string(r.most);
}

// The lines a run printed that a case checks: print traps and the dump, without "undef
// opcode" and the statistics line, which the end of the run and the counts check.
std::vector<std::string> printed_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // A final newline adds no empty line, but an empty line in the middle is kept: "a\n\nb\n" gives
  // "a", "" and "b". A last line without a newline ends at the end of the text.
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line != "undef opcode" && line.find(" instructions ") == std::string::npos)
      lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

}  // namespace

const char* standing_text(standing s) {
  // The enum value is the index, so the texts must stay in the order of the standing enum.
  static constexpr const char* texts[] = {"ok",    "missing",           "not a file",
                                          "empty", "does not assemble", "not a microprogram"};
  return texts[static_cast<int>(s)];
}

microprogram_under_test load_microprogram(const std::string& path) {
  microprogram_under_test u;
  u.name = path;
  // With an error_code, a path that cannot be examined makes exists give false instead of
  // throwing, so it is reported as missing.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    u.stands = standing::missing;
    u.error = path + ": there is no such file";
    return u;
  }
  if (std::filesystem::is_directory(path, ec)) {
    u.stands = standing::not_a_file;
    u.error = path + ": is a folder, not a file";
    return u;
  }
  std::string error;
  const std::optional<Source> file = read_source(path, error);
  if (!file) {
    // With no text to judge by, the kind of failure follows from the file's name alone.
    u.stands =
        is_microcode_source(path) ? standing::does_not_assemble : standing::not_a_microprogram;
    u.error = path + ": " + error;
    return u;
  }
  return load_microprogram(*file, is_microcode_source(path));
}

microprogram_under_test load_microprogram(const Source& file, bool is_source) {
  microprogram_under_test u;
  const std::string& path = file.name();
  u.name = path;
  static thread_local Machine m;
  // The machine outlives the call, so without this reset rows from an earlier load on the same
  // thread could remain.
  m = Machine{};
  if (is_source) {
    Diagnostics d;
    const microprogram p = assemble_microcode(file, d);
    if (d.has_errors()) {
      // Errors without a single row mean an empty source; errors beside some rows mean one that
      // does not assemble.
      u.stands = p.rows.empty() ? standing::empty : standing::does_not_assemble;
      u.error = path + ": " + (p.rows.empty() ? "is empty" : "does not assemble");
      std::string printed;
      for (const Diagnostic& m : d.all()) printed += format_diagnostic(m, file);
      u.messages = printed;
      return u;
    }
    std::memcpy(m.ms, p.ms, sizeof m.ms);
    u.declared = instruction_set{file.name(), p.instructions};
    for (int row = 0; row < control_store_rows; ++row) {
      // A negative source_of marks a control store row that no source row filled; its line stays
      // 0.
      if (p.source_of[row] >= 0)
        u.line_of_row[row] = p.rows[static_cast<std::size_t>(p.source_of[row])].line;
    }
  } else {
    TextInMemory text(file.text(), path);
    control_store_trace trace;
    if (auto e = readmpgm(m, text.file(), &trace)) {
      u.stands = standing::not_a_microprogram;  // the machine cannot read it
      u.error = describe(*e);
      return u;
    }
    for (std::size_t i = 0; i < trace.rows.size(); ++i) u.line_of_row[i] = trace.rows[i].line;
  }
  // Both kinds of file meet here. The raw rows and the decoded store are taken from the same
  // machine and must stay in step: runs use the store, while coverage reads jump fields from the
  // raw rows.
  std::memcpy(u.ms, m.ms, sizeof u.ms);
  u.store = decode_control_store(m);
  return u;
}

// Gives one bit per row, so the rows must fit in 64 bits: conditional jumps in rows 3 and 5 give 8
// + 32 = 40. run_case tests a row by shifting its bit down.
std::uint64_t conditional_rows(const microprogram_under_test& micro) {
  std::uint64_t rows = 0;
  for (int row = 0; row < control_store_rows; ++row) {
    const position_mask m = mask_of(micro.ms[row]);
    if (model_of(m).next == action::next_jump_unless) rows |= bit(row);
  }
  return rows;
}

// A program is assembled into an object file's text, while records are used as written; both then
// go through the same loader into the case's image. Only errors are passed on, moved to their
// place in the test file. A case with an error is left behind and the next one is still prepared,
// so one call reports the errors of several cases.
void prepare_cases(test_file& file, const instruction_set& isa, Diagnostics& d) {
  for (test_case& c : file.cases) {
    std::string records = c.records;
    if (!c.program.empty()) {
      Source source(file.name + ", the program of \"" + c.name + "\"", c.program);
      Diagnostics program_messages;
      const assembled_program p = assemble_program(source, isa, program_messages);
      for (const Diagnostic& m : program_messages.all()) {
        if (m.level != finding_level::error) continue;
        // The program's line k is the k-th program line of the case (line 0: the whole).
        const auto at = static_cast<std::size_t>(std::max(m.line, 1) - 1);
        // A message past the last known line is put on the last program line, so a case with a
        // program needs at least one place.
        const test_case::place where =
            at < c.program_places.size() ? c.program_places[at] : c.program_places.back();
        // Both columns count from 1, hence the minus 1: a program line that starts at column 9
        // with an error at its column 4 gives 12. A message about the whole program gets column 1.
        d.error(where.line, m.line > 0 ? where.column + std::max(m.column, 1) - 1 : 1,
                "in the program: " + m.message);
      }
      if (program_messages.has_errors()) continue;
      records = object_program_file(p);
    } else if (!records.empty()) {
      // The leading newline puts the added "e" on a line of its own even where the records do not
      // end in one.
      records += "\ne\n";
    } else {
      continue;  // no program: memory holds what `set` gives it
    }
    TextInMemory text(records, "records");
    c.image = Machine{};
    const LoadResult loaded = fill_memory(c.image, text.file(), nullptr);
    if (loaded.error) {
      d.error(c.program_places.empty() ? c.line : c.program_places.front().line, 1,
              "in the records: " + loaded.error->problem);
    }
  }
}

// Adds row by row and grows the shorter side with zeros first: {1, 2} plus {3, 4, 5} gives {4, 6,
// 5}. Adding an empty coverage changes nothing.
void coverage::add(const coverage& other) {
  for (auto [to, from] :
       {std::pair{&runs, &other.runs}, {&jumped, &other.jumped}, {&went_on, &other.went_on}}) {
    if (to->size() < from->size()) to->resize(from->size(), 0);
    for (std::size_t row = 0; row < from->size(); ++row) (*to)[row] += (*from)[row];
  }
}

// The order matters: copying the image overwrites the whole machine, so the rows, the set values
// and the zeroed counters must follow it. Set values thereby win over what the program loaded.
void start_case(Machine& m, const microprogram_under_test& micro, const test_case& c) {
  m = c.image;
  std::memcpy(m.ms, micro.ms, sizeof m.ms);
  m.trace = 0;  // trace lines are not what a case checks
  for (const state_value& s : c.set) s.name.in(m) = s.value;
  m.clock = 0;
  m.ninst = 0;
}

case_result run_case(const microprogram_under_test& micro, const test_case& c, recording record) {
  const bool cover = record != recording::none;
  case_result result;
  // Tested before the microprogram's error, so a skipped case counts as skipped even where nothing
  // could run.
  if (c.skip) {
    result.skipped = true;
    result.ending = "not run: skipped";
    return result;
  }
  if (micro.error) {
    result.error = "not run: " + *micro.error;
    result.ending = "not run";
    return result;
  }
  static thread_local Machine m, before;
  start_case(m, micro, c);
  // Taken after start_case, so "unchanged" is measured against the values that the case set, not
  // against an empty machine.
  before = m;
  std::string text;
  Console out(&text);

  // Runs at most `budget` microsteps; with coverage, one at a time. The state of the run:
  // going (stopped), or ended at a trap.
  const std::uint64_t limit = static_cast<std::uint64_t>(c.limit);
  // Works because start_case sets the clock to 0. The subtraction is unsigned, so the clock must
  // not pass the limit.
  auto left = [&] { return limit - static_cast<std::uint64_t>(m.clock); };
  run_stops stops;
  stops.resume = true;
  if (c.until == run_until::instructions) stops.after_instruction = true;
  if (c.until == run_until::row) stops.before_row[c.count] = true;
  run_stops every_row = stops;
  for (bool& b : every_row.before_row) b = true;
  const std::uint64_t branches = cover ? conditional_rows(micro) : 0;
  if (cover) {
    for (auto* counts : {&result.covered.runs, &result.covered.jumped, &result.covered.went_on})
      counts->assign(control_store_rows, 0);
  }
  const bool case_stops = c.until == run_until::instructions || c.until == run_until::row;
  auto step = [&](std::uint64_t budget) {
    // Without coverage the whole budget goes to one run, with stops only where the case asks for
    // them.
    if (!cover) return run(m, micro.store, out, budget, case_stops ? &stops : nullptr);
    if (record == recording::rows_run) {
      // A stop before each row not run yet (row 0 begins every instruction: it ran once a
      // microstep has); the case's own stops are told apart by where the run stands.
      std::vector<std::uint64_t>& ran = result.covered.runs;
      // Each pass runs to the next new row and pays for it from the budget: with 100 left, a stop
      // at new row 12 after 3 microsteps marks row 12 and goes on with 97. A row where the case
      // itself stops, or where the budget is used up, is not marked, since it does not run.
      for (std::uint64_t left = budget;;) {
        if (m.clock > 0) ran[0] = 1;
        run_stops until_new = case_stops ? stops : run_stops{};
        for (int row = 1; row < control_store_rows; ++row)
          until_new.before_row[row] = until_new.before_row[row] || ran[row] == 0;
        until_new.resume = true;
        const std::int64_t before = m.clock;
        if (!run(m, micro.store, out, left, &until_new)) return false;
        left -= static_cast<std::uint64_t>(m.clock - before);
        const bool new_row = m.mpc > 0 && m.mpc < control_store_rows && ran[m.mpc] == 0 &&
                             !(case_stops && stops.before_row[m.mpc]);
        if (!new_row || left == 0) return true;
        ran[m.mpc] = 1;  // it runs first in the next run
      }
    }
    // One microstep at a time: record the row, then which way a conditional jump went.
    for (std::uint64_t k = 0; k < budget; ++k) {
      // Read before the microstep, which moves mpc on; the counts belong to the row that ran.
      const word row = m.mpc;
      // The test comes before the microstep, so the row that the case stops at is not counted. A
      // run that begins on that row still takes its first microstep, because k is 0 then.
      if (row < control_store_rows && c.until == run_until::row && row == c.count && k > 0)
        return true;
      const bool going = run(m, micro.store, out, 1, &every_row);
      if (row < control_store_rows) {
        ++result.covered.runs[static_cast<std::size_t>(row)];
        if (branches >> row & 1) {
          const int field = field_of(mask_of(micro.ms[row]));
          // With a jump in row 5 to row 9, mpc 9 afterwards adds to jumped[5] and mpc 6 to
          // went_on[5]. A microstep that ended the run counts for neither.
          if (m.mpc == field && going) ++result.covered.jumped[static_cast<std::size_t>(row)];
          if (m.mpc == row + 1 && going) ++result.covered.went_on[static_cast<std::size_t>(row)];
        }
      }
      if (!going) return false;
      if (c.until == run_until::instructions && m.mpc == 0) return true;
    }
    return true;
  };

  // going turns false when a trap ended the run; finished turns false when the limit cut it off
  // before the case's stopping point.
  bool going = true, finished = true;
  std::int64_t instructions_done = 0;
  switch (c.until) {
    case run_until::end:
      going = step(limit);
      finished = !going;
      break;
    case run_until::microsteps:
      // A case that asks for 500 microsteps under a limit of 200 runs 200 and is then not
      // finished.
      going = step(std::min<std::uint64_t>(static_cast<std::uint64_t>(c.count), limit));
      finished = !going || static_cast<std::uint64_t>(c.count) <= limit;
      break;
    case run_until::instructions:
      for (std::int64_t& done = instructions_done; going && done < c.count;) {
        if (left() == 0) {
          finished = false;
          break;
        }
        // Each call gets what is left of the limit, so all instructions share one budget. Coming
        // back at row 0 means that an instruction is complete; any other row means that the budget
        // ran out, and the next pass leaves the loop.
        going = step(left());
        if (going && m.mpc == 0)
          ++done;
        else if (going)
          finished = false;
      }
      break;
    case run_until::row:
      going = step(limit);
      finished = !going || m.mpc == c.count;
      break;
  }
  // The printed text is compared further down, so it must be written out first.
  out.flush();

  const bool undef = !going && (m.mpc == undefined_op_state || IRr1(m.Ir) != 0);
  const std::string where =
      " after " + std::to_string(m.clock) + " microsteps, at microaddress " + std::to_string(m.mpc);
  result.ending = !going ? std::string(undef ? "the run ended at \"undef opcode\""
                                             : "the run ended at the stop trap") +
                               where
                  : finished ? "the run stopped as asked" + where
                             : "the run was stopped" + where;
  if (going && !finished) {
    // The expected text is left empty on purpose: mismatch::text then gives only the first part.
    result.mismatches.push_back(
        {"did not finish: the run reached its limit of " + std::to_string(c.limit) + " microsteps",
         "", ""});
  }
  // A run asked for N instructions or a row that ends first has not done what the case
  // checks, unless the case expects that end.
  if (!going && c.ending == run_ending::none &&
      (c.until == run_until::instructions || c.until == run_until::row)) {
    const std::string end = undef ? "undef opcode" : "the stop trap";
    result.mismatches.push_back(
        {c.until == run_until::row
             ? "the run ended at " + end + " before row " + std::to_string(c.count)
             : "the run ended at " + end + " after " + std::to_string(instructions_done) + " of " +
                   std::to_string(c.count) + " instructions" +
                   (undef ? ": a row without goto fetch?" : ""),
         "", ""});
  }

  for (const state_value& e : c.expect) {
    const word got = e.name.of(m);
    if (got != e.value)
      result.mismatches.push_back({e.name.text(), word_text(e.value), word_text(got)});
  }
  auto count = [&](const std::optional<count_range>& want, std::int64_t got, const char* what) {
    // A range that the case does not give is not checked, and both ends are allowed: with 3..5 a
    // count of 5 passes and 6 is a mismatch.
    if (want && (got < want->least || got > want->most)) {
      result.mismatches.push_back({what, range_text(*want), std::to_string(got)});
    }
  };
  count(c.clocks, m.clock, "clocks");
  count(c.instructions, m.ninst, "instructions");
  if (c.ending != run_ending::none) {
    // A run cut off at the limit counts as done here; the mismatch added above is what fails it.
    const run_ending got = going ? run_ending::done : undef ? run_ending::undef : run_ending::stop;
    static constexpr const char* names[] = {"stop", "undef", "done", ""};
    if (got != c.ending) {
      result.mismatches.push_back(
          {"end", names[static_cast<int>(c.ending)], names[static_cast<int>(got)]});
    }
  }
  if (c.check_output) {
    const std::vector<std::string> lines = printed_lines(text);
    // The lines must agree in number, order and text.
    if (lines != c.output) {
      std::string want, got;
      for (const std::string& l : c.output) want += (want.empty() ? "\"" : ", \"") + l + "\"";
      for (const std::string& l : lines) got += (got.empty() ? "\"" : ", \"") + l + "\"";
      // "none" keeps the expected side from being empty, which would make mismatch::text drop the
      // comparison.
      result.mismatches.push_back(
          {"output", want.empty() ? "none" : want, got.empty() ? "none" : got});
    }
  }
  auto named = [&](const state_name& n) {
    for (const state_value& e : c.expect) {
      if (e.name.kind == n.kind && e.name.index == n.index) return true;
    }
    return false;
  };
  auto keeps = [&](const state_name& n) {
    const word was = n.of(before), got = n.of(m);
    if (was != got)
      result.mismatches.push_back({n.text(), "unchanged " + word_text(was), word_text(got)});
  };
  for (const state_name& n : c.unchanged) keeps(n);
  if (c.others_unchanged) {  // the registers, T, the flags and memory that no expect names
    for (int r = 0; r < register_count; ++r) {
      // A register that an expect names has been checked against its value already and may change.
      if (!named({state_name::reg, r})) keeps({state_name::reg, r});
    }
    for (auto k : {state_name::t, state_name::z, state_name::s}) {
      if (!named({k, 0})) keeps({k, 0});
    }
    for (int a = 0; a < memory_words; ++a) {
      if (m.M[a] != before.M[a] && !named({state_name::memory, a})) keeps({state_name::memory, a});
    }
  }
  result.clocks = m.clock;
  // Derived from the mismatches, so every check must come before this line.
  result.passed = result.mismatches.empty();
  return result;
}

}  // namespace mpsim
