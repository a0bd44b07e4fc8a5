/*
 * Turns control store files, microcode sources and object programs into findings with a line, a
 * rule and a column. Both kinds of microprogram end as a checked_microprogram: the place of each
 * row, the declared clocks of each decode slot and, unless reading or assembling failed, the
 * control flow of the rows. Object programs are checked against that record for empty rows, and
 * the timing report takes its clocks from it, so the microprogram has to be checked first. The
 * checks of files reuse a static Machine, so calls of the same one must not overlap.
 */
#include "check/checker.hpp"

#include <algorithm>
#include <cstdio>

#include "control/decode.hpp"
#include "control/diagnostics.hpp"
#include "io/control_store_file.hpp"
#include "io/object_file.hpp"
#include "machine/instruction_word.hpp"
#include "microcode/assembler.hpp"
#include "microcode/row_rules.hpp"

namespace mpsim {

namespace {

// Where char is signed, a byte above 127 is negative, so it fails the first test and is escaped
// like a control character.
std::string quoted_char(char c) {
  if (c >= 32 && c < 127) return std::string("'") + c + "'";
  return escaped(std::string_view(&c, 1));
}

// The file form of "mpgm.txt", from what the machine's line reader did with it.
void check_file_form(const std::string& path, const control_store_trace& trace, const Machine& m,
                     TextFile& file, findings& out) {
  auto add = [&](std::int64_t line, rule_id rule, std::string message, int column = 1) {
    out.push_back({path, line, rule, std::move(message), column});
  };
  const int count = static_cast<int>(trace.rows.size());
  // The length counts the line end: 78 characters and a newline also make 79, so only the missing
  // line end tells a longer line from one that just fits.
  if (!trace.count_line.line_end && trace.count_line.length == 79) {
    add(trace.count_line.line, rule_id::long_line,
        "the count line is longer than 78 characters: the rest of it is read as row 0");
  }
  for (int i = 0; i < count; ++i) {
    const line_read& r = trace.rows[static_cast<std::size_t>(i)];
    // True when the read before this one filled up without reaching a line end, so that this row
    // is the tail of the same line. Row 0 has the count line before it.
    const bool continued =
        (i == 0 ? trace.count_line : trace.rows[static_cast<std::size_t>(i - 1)]).length == 79 &&
        !(i == 0 ? trace.count_line : trace.rows[static_cast<std::size_t>(i - 1)]).line_end;
    // A read of no characters is the end of the file. The rows after it would say the same, so one
    // finding covers them all.
    if (r.length == 0) {
      add(1, rule_id::count_mismatch,
          "the count says " + std::to_string(count) + " rows, but the file ends after " +
              std::to_string(i) + ": the missing rows repeat the last one read");
      return;
    }
    if (continued) continue;  // the rest of a long line, which it reports
    // The length includes the newline, which the message leaves out: "01" and its newline have
    // length 3 and are reported as 2 characters.
    if (r.length <= 3) {
      add(r.line, rule_id::repeated_row,
          "a line of " + std::to_string(r.line_end ? r.length - 1 : r.length) +
              " characters among the rows: row " + std::to_string(i) +
              (i == 0 ? " holds what the count line left"
                      : " repeats row " + std::to_string(i - 1)));
      continue;
    }
    if (!r.line_end && r.length == 79) {
      add(r.line, rule_id::long_line,
          "the line is longer than 78 characters: it is read as rows " + std::to_string(i) +
              " and " + std::to_string(i + 1),
          79);
    }
    // Four columns precede the positions, and a line end is not one of them: length 25 with a
    // newline leaves 25 - 1 - 4 = 20 positions. Length 4 with a newline gives -1, which the
    // finding below raises to 0.
    const int positions = std::min(row_positions, r.length - (r.line_end ? 1 : 0) - 4);
    if (r.line_end && positions < row_positions) {
      add(r.line, rule_id::short_row_line,
          "row " + std::to_string(i) + " has " + std::to_string(std::max(positions, 0)) +
              " of its 36 positions: the rest read as 0",
          std::max(positions, 0) + 5);
    }
    // Only the first bad character of a row is reported. Columns count from 1, so position 3
    // stands in column 8.
    for (int pos = 0; pos < positions; ++pos) {
      const char c = m.ms[i][pos];
      if (c != '0' && c != '1') {
        add(r.line, rule_id::bad_character,
            "character " + quoted_char(c) + " at position " + std::to_string(pos) + " (column " +
                std::to_string(pos + 5) + ") reads as 0",
            pos + 5);
        break;
      }
    }
  }
  // What follows the rows is never read.
  std::int64_t extra = 0, first_extra = 0;
  bool content = false;
  // Counts the lines that hold more than blanks: content is set at a line's first such character,
  // so the line counts once, and the newline clears it. Empty lines at the end of the file thus
  // give no finding.
  for (int c; (c = file.get()) != TextFile::end;) {
    if (c == '\n') {
      content = false;
    } else if (c != ' ' && c != '\t' && !content) {
      content = true;
      if (extra++ == 0) first_extra = file.line();
    }
  }
  if (extra > 0) {
    add(first_extra, rule_id::count_mismatch,
        "the count says " + std::to_string(count) + " rows, but " + std::to_string(extra) +
            " more lines follow them: they are never read");
  }
  if (file.text_cut_at_line() > 0) {
    add(file.text_cut_at_line(), rule_id::ctrl_z,
        "a character 26 ends the file here: what follows it is never read");
  }
  if (file.carriage_returns() > 0) add(0, rule_id::crlf, "lines end in CR LF; they read like LF");
}

// Of a file: no rows read yet, no clocks declared.
checked_microprogram nothing_checked(const std::string& file) {
  checked_microprogram c;
  c.file = file;
  // Not 0, because timing_finding takes any value from 0 up as a declaration.
  for (int& d : c.declared_clocks) d = -1;
  return c;
}

// The flow's findings at their rows' lines; "empty-entry" at no line.
void add_flow_issues(const checked_microprogram& c, bool with_program, findings& out,
                     const std::vector<std::vector<std::string>>* allowed) {
  for (const row_issue& issue : c.flow->issues(!with_program)) {
    // A source row can list rules it allows, and an issue whose rule is in its row's list is
    // dropped. The caller for control store files passes null, so nothing is dropped there. With a
    // list, the issue's row must be a valid index even for a finding that is shown at no line.
    if (allowed) {
      const auto& a = (*allowed)[static_cast<std::size_t>(issue.row)];
      if (std::find(a.begin(), a.end(), rule_name(issue.rule)) != a.end()) continue;
    }
    const bool whole_file = issue.rule == rule_id::empty_entry;
    out.push_back({c.file, whole_file ? 0 : c.line_of_row[issue.row], issue.rule, issue.message,
                   whole_file ? 1 : c.column_of_row[issue.row]});
  }
}

}  // namespace

checked_microprogram check_control_store(const Source& contents, bool with_program, findings& out) {
  const std::string& path = contents.name();
  checked_microprogram c = nothing_checked(path);
  static Machine m;
  // Without this, rows of the file checked before could remain where this one sets none.
  m = Machine{};
  TextInMemory text(contents.text(), path);
  TextFile& file = text.file();
  control_store_trace trace;
  // The result then has no flow, which the timing report answers with empty text and the object
  // program check by leaving out its test for empty rows.
  if (auto error = readmpgm(m, file, &trace)) {
    out.push_back({path, error->line, rule_id::read_error, error->problem});
    return c;
  }
  // Has to follow readmpgm directly: it goes on reading the same file from where the rows ended.
  check_file_form(path, trace, m, file, out);
  for (std::size_t i = 0; i < trace.rows.size(); ++i) {
    // A row that the file ended before has no line of its own, so its findings point at the count
    // line, column 1.
    c.line_of_row[i] = trace.rows[i].length > 0 ? trace.rows[i].line : trace.count_line.line;
    c.column_of_row[i] = trace.rows[i].length > 0 ? 5 : 1;  // the positions follow 4 columns
  }
  const int rows_read = static_cast<int>(trace.rows.size());
  for (int row = 0; row < control_store_rows; ++row) {
    for (const row_finding& f : row_findings(m.ms, row, rows_read))
      out.push_back({path, c.line_of_row[row], f.rule, f.message, c.column_of_row[row]});
  }
  c.flow.emplace(m.ms, rows_read);
  // Reads the flow and the line and column tables, so all of them must be filled by now.
  add_flow_issues(c, with_program, out, nullptr);
  return c;
}

checked_microprogram check_microcode_source(const Source& source, bool with_program,
                                            findings& out) {
  const std::string& path = source.name();
  Diagnostics d;
  const microprogram p = assemble_microcode(source, d);
  // Diagnostics are passed on whether or not they are errors. One without a rule counts as an
  // assemble error, and a column of 0 becomes 1.
  for (const Diagnostic& diagnostic : d.all()) {
    out.push_back({path, diagnostic.line, diagnostic.rule.value_or(rule_id::assemble_error),
                   diagnostic.message, std::max(diagnostic.column, 1)});
  }
  if (d.has_errors()) return nothing_checked(path);
  return check_assembled_microcode(path, p, with_program, out);
}

checked_microprogram check_assembled_microcode(const std::string& file, const microprogram& p,
                                               bool with_program, findings& out) {
  checked_microprogram c = nothing_checked(file);
  std::vector<std::vector<std::string>> allowed(control_store_rows);
  for (int row = 0; row < control_store_rows; ++row) {
    // A row without a source row keeps its initial place and an empty list of allowed rules.
    if (p.source_of[row] < 0) continue;
    const source_row& r = p.rows[static_cast<std::size_t>(p.source_of[row])];
    c.line_of_row[row] = r.line;
    c.column_of_row[row] = std::max(r.column, 1);
    allowed[static_cast<std::size_t>(row)] = r.allowed;
  }
  // When several forms share an entry, the last one that declares clocks decides.
  for (const instruction_form& f : p.instructions)
    if (f.clocks) c.declared_clocks[f.entry.index()] = *f.clocks;
  for (const decode_slot e : decode_slots) c.mnemonic[e.index()] = mnemonics_of(p.instructions, e);
  c.flow.emplace(p.ms, control_store_rows);
  add_flow_issues(c, with_program, out, &allowed);
  return c;
}

void check_object_program(const Source& contents, const checked_microprogram* microprogram,
                          findings& out) {
  const std::string& path = contents.name();
  static Machine m;
  m = Machine{};
  TextInMemory text(contents.text(), path);
  TextFile& file = text.file();
  object_program_trace trace;
  // The words are checked below even if loading failed, since the trace may show what led to the
  // error.
  const LoadResult loaded = fill_memory(m, file, &trace);
  auto add = [&](std::int64_t line, rule_id rule, std::string message, int column = 1) {
    out.push_back({path, line, rule, std::move(message), column});
  };
  if (loaded.warning)
    add(0, rule_id::no_end_record, "the file has no end record; loading stops at its end");
  for (const tag_word_read& w : trace.words) {
    // The tag letter alone decides the record, so a stray word such as "total" starts a trace
    // record, while "trace" written out is accepted. The names include their quotes because the
    // traced word does.
    static constexpr struct {
      int tag;
      const char *name, *record;
    } records[] = {{'a', "\"address\"", "an address record"},
                   {'d', "\"dump\"", "a dump record"},
                   {'e', "\"end\"", "the end record: nothing after it is read"},
                   {'i', "\"instruction\"", "an instruction record"},
                   {'t', "\"trace\"", "a trace record"},
                   {'w', "\"word\"", "a data record"}};
    for (const auto& r : records) {
      if (w.long_word && w.tag == r.tag && w.quoted != r.name) {
        add(w.line, rule_id::tag_word,
            "the word " + w.quoted + " starts " + r.record +
                " (a comment word? begin comments with '#')",
            w.column);
      }
    }
    if (!w.instruction) continue;
    const word ir = *w.instruction;
    const word target = udecode(ir);
    const std::string what = IRop(ir) == format_b_op ? "xop " + std::to_string(IRxop(ir))
                                                     : "op " + std::to_string(IRop(ir));
    // A trap with code 0 or 1 passes the first two tests and still reaches the one for an empty
    // row. That test checks the range before it asks the flow, and is left out without a
    // microprogram or its flow.
    if (target == undefined_op_state) {
      add(w.line, rule_id::undefined_instruction,
          "decode sends this instruction (" + what + ") to \"undef opcode\", which ends the run",
          w.column);
    } else if (target == trap_state && IRr1(ir) > 1) {
      add(w.line, rule_id::undefined_instruction,
          "this trap has the code r1 = " + std::to_string(IRr1(ir)) +
              ", which ends the run with \"undef opcode\" (0 stops, 1 prints)",
          w.column);
    } else if (target < control_store_rows && microprogram && microprogram->flow &&
               microprogram->flow->empty(target)) {
      add(w.line, rule_id::instruction_to_empty_row,
          "decode sends this instruction (" + what + ") to row " + std::to_string(target) +
              ", which holds nothing in " + microprogram->file,
          w.column);
    }
  }
  if (loaded.error)
    add(loaded.error->line, rule_id::load_error, loaded.error->problem);  // after its cause
  // Exactly max_tag_words words may also be the whole file, so the count alone proves nothing.
  // Blanks are skipped first, and only a character after them shows that something was left
  // unread.
  if (!loaded.error && trace.words.size() == static_cast<std::size_t>(max_tag_words) &&
      !trace.end_record) {
    while (file.peek() == ' ' || file.peek() == '\t' || file.peek() == '\n' ||
           file.peek() == '\v' || file.peek() == '\f')
      file.get();
    if (file.peek() != TextFile::end) {
      add(file.line(), rule_id::too_many_tags,
          "loading stopped after 1000 tag words: this and the rest of the file are never read");
    }
  }
}

namespace {

// A "timing" finding where the clocks of the rows' paths from `e` are not what the source
// declares, or else (`declared_only` false) the time table's figure: none for the trap
// instructions without a declaration, which have no fair table entry.
std::optional<finding> timing_finding(const checked_microprogram& c, decode_slot e,
                                      bool declared_only) {
  const int i = e.index(), row = e.row();
  const control_flow::clocks k = c.flow->instruction_clocks(e);
  const bool declared = c.declared_clocks[i] >= 0;
  // -1 means there is nothing to compare with, and no finding follows.
  const int expected = declared                       ? c.declared_clocks[i]
                       : e.is_trap() || declared_only ? -1
                                                      : itime_of(e);
  // A negative min means no path back to row 0, a negative max no upper bound. With 5 to 7 clocks,
  // 6 fits and 8 is reported; with min 5 and no upper bound, 8 fits too.
  const bool within = k.min >= 0 && expected >= k.min && (k.max < 0 || expected <= k.max);
  if (expected < 0 || within) return std::nullopt;
  return finding{
      c.file, row < control_store_rows ? c.line_of_row[row] : 0, rule_id::timing,
      slot_name(e) + (c.mnemonic[i].empty() ? "" : " (" + c.mnemonic[i] + ")") + " takes " +
          (k.min < 0 ? std::string("no path back to row 0") : k.text() + " clocks") + "; " +
          (declared ? "the source declares " : "the time table gives ") + std::to_string(expected),
      row < control_store_rows ? std::max(c.column_of_row[row], 1) : 1};
}

}  // namespace

findings assembled_rows_findings(const std::string& file, const microprogram& p) {
  findings all, out;
  const checked_microprogram c = check_assembled_microcode(file, p, true, all);
  // The check collects every flow issue, but only those on format fields are handed on.
  for (const finding& f : all)
    if (f.rule == rule_id::format_field) out.push_back(f);
  // Here clocks are compared only with declarations, never with the time table. A slot whose row
  // is empty is passed over.
  for (const decode_slot e : decode_slots) {
    if (e.row() < control_store_rows && c.flow->empty(e.row())) continue;
    if (std::optional<finding> f = timing_finding(c, e, true)) out.push_back(*f);
  }
  return out;
}

std::string timing_report(const checked_microprogram& c, findings& out) {
  if (!c.flow) return "";
  std::string report = "instruction       clocks     table  declared\n";
  for (const decode_slot e : decode_slots) {
    const int i = e.index();
    const int row = e.row();
    if (row < control_store_rows && c.flow->empty(row)) continue;
    const control_flow::clocks k = c.flow->instruction_clocks(e);
    const int table = itime_of(e);
    std::string name = slot_name(e) + (c.mnemonic[i].empty() ? "" : " " + c.mnemonic[i]);
    std::string clocks = k.text();
    // Pads to the width of the heading, but keeps at least one space: a name of 20 characters is
    // widened to 21, not cut to 18.
    name.resize(std::max<std::size_t>(18, name.size() + 1), ' ');
    clocks.resize(std::max<std::size_t>(11, clocks.size() + 1), ' ');
    std::string table_text = std::to_string(table);
    table_text.resize(7, ' ');
    report += name + clocks + table_text +
              (c.declared_clocks[i] >= 0 ? std::to_string(c.declared_clocks[i]) : "-") + "\n";
    // Unlike assembled_rows_findings, this also holds undeclared instructions other than traps to
    // the time table.
    if (std::optional<finding> f = timing_finding(c, e, false)) out.push_back(*f);
  }
  return report;
}

}  // namespace mpsim
