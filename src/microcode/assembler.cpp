/*
 * Turns parsed microcode into the control store's rows of '0' and '1' characters, and prints the
 * result as a loadable file or as a listing. Rows get their places first, then jumps are resolved
 * against those places, and last the finished rows are checked, because each stage reads what the
 * one before it stored. The program's source_of table, from row number to index in the source's
 * rows with -1 for an empty row, ties the checks and both printers together. Problems are gathered
 * in the diagnostics rather than stopping at the first bad jump.
 */
#include "microcode/assembler.hpp"

#include <algorithm>
#include <iterator>
#include <map>

#include "control/decode.hpp"
#include "microcode/parser.hpp"
#include "microcode/placement.hpp"
#include "microcode/row_rules.hpp"
#include "source/suggest.hpp"

namespace mpsim {

namespace {

constexpr int max_line = 78;  // longer lines the machine reads as two rows
constexpr int max_jump_target = 31;

std::string row_name(int row) { return "row " + std::to_string(row); }

// Works on the caller's program in place. The labels and instruction entries it collects in run()
// are what resolve(), the row checks and fall_elsewhere() look up, so those depend on the order of
// steps there.
class Assembler {
 public:
  Assembler(microprogram& p, Diagnostics& d) : p_(p), d_(d) {}

  void run() {
    for (int& s : p_.source_of) s = -1;
    if (!place_rows(p_, d_)) return;  // no places to resolve the jumps by
    for (std::size_t i = 0; i < p_.rows.size(); ++i) {
      p_.source_of[p_.rows[i].row] = static_cast<int>(i);
      for (const label& l : p_.rows[i].labels) labels_[l.name] = p_.rows[i].row;
      // The count is the highest row used plus one, gaps included: rows 0, 1 and 5 give 6.
      p_.count = std::max(p_.count, p_.rows[i].row + 1);
    }
    // emplace leaves an existing entry alone, so a source that defines its own "fetch" keeps it.
    labels_.emplace("fetch", 0);  // row 0 begins every instruction; a source may say so
    // Needs the complete label map, since a jump may name a label that stands further down in the
    // source.
    for (std::size_t i = 0; i < p_.rows.size(); ++i) fill(i);
    // Where the flow goes is unsure while some jump is unknown.
    const bool flow_known = !d_.has_errors();
    for (const source_row& r : p_.rows) {
      for (const label& l : r.labels)
        if (l.entry) entries_.begins[l.entry->index()] = true;
    }
    for (const instruction_form& f : p_.instructions) {
      if (!f.entry.is_trap()) entries_.mnemonic[f.entry.index()] = f.mnemonic;
    }
    // Runs after both loops above, because the checks are handed entries_ and judge rows by it.
    for (const source_row& r : p_.rows) {
      for (const row_finding& f : row_findings(p_.ms, r.row, control_store_rows, &entries_)) {
        if (f.about_flow && !flow_known) continue;
        // A finding about the jump points at the jump's target in the source; without a target
        // there is no such place, and it points at the row.
        const bool at_jump = f.at_jump && r.target.kind != jump_target::none;
        warn(r, at_jump ? r.target.line : r.line, at_jump ? r.target.column : r.column, f.rule,
             f.message);
      }
    }
    if (!flow_known) return;
    for (std::size_t i = 0; i < p_.rows.size(); ++i) fall_elsewhere(i);
    for (const instruction_form& f : p_.instructions) {
      const bool trap = f.entry.is_trap();
      if (!trap && p_.source_of[f.entry.row()] < 0) {
        d_.finding(rule_id::entry_without_row, f.line, 1,
                   "no row implements " + f.mnemonic + ": row " + std::to_string(f.entry.row()) +
                       ", where decode sends " + slot_name(f.entry) + ", holds nothing");
      }
    }
  }

 private:
  // The row that a jump goes to, or -1 after an error.
  int resolve(const jump_target& t) {
    int row = t.number;
    std::string what = row_name(t.number);
    if (t.kind == jump_target::label) {
      auto it = labels_.find(t.name);
      if (it == labels_.end()) {
        std::vector<std::string_view> known;
        for (const auto& [name, at] : labels_) known.push_back(name);
        d_.error(t.line, t.column,
                 "unknown label \"" + t.name + "\"" + did_you_mean(t.name, known));
        return -1;
      }
      row = it->second;
      what = "the label \"" + t.name + "\" (row " + std::to_string(row) + ")";
    } else if (t.kind == jump_target::entry) {
      // This test comes before slot_named() below, whose result is dereferenced unchecked.
      if (const std::string why = why_no_row(t.xop, t.number, std::to_string(t.number));
          !why.empty()) {
        d_.error(t.line, t.column, why);
        return -1;
      }
      row = slot_named(t.xop, t.number)->row();
      what = std::string(t.xop ? "xop " : "op ") + std::to_string(t.number) + " (row " +
             std::to_string(row) + ")";
    }
    // Applies to all three kinds of target, so a label placed at row 32 fails just as "goto 32"
    // does. A number too large for an int was parsed as INT32_MAX and ends here too.
    if (row > max_jump_target) {
      d_.error(t.line, t.column,
               what + " is out of reach: the next-address field has 5 bits, rows 0..31");
      return -1;
    }
    return row;
  }

  void fill(std::size_t i) {
    source_row& r = p_.rows[i];
    position_mask m = r.mask;
    if (r.target.kind != jump_target::none) {
      const int row = resolve(r.target);
      // After a failed resolve the row is still written, without the target's bits, so that the
      // checks in run() have a row to read.
      if (row >= 0) {
        m |= field_mask(row);
      }
    }
    for (int pos = 0; pos < row_positions; ++pos) p_.ms[r.row][pos] = has(m, pos) ? '1' : '0';
  }

  // A finding about a row, at its rule's level, unless its "# allow:" comment names the rule.
  Diagnostic* warn(const source_row& r, int line, int column, rule_id rule,
                   const std::string& message) {
    // Null means that the finding was suppressed; a caller that wants to attach a note must test
    // for it.
    if (std::find(r.allowed.begin(), r.allowed.end(), rule_name(rule)) != r.allowed.end())
      return nullptr;
    return &d_.finding(rule, line, column, message);
  }

  // A row without a jump that goes on to a row other than the next in the source, the last
  // row of the source included; a row that goes on into an instruction's entry is
  // fall-into-instruction's.
  void fall_elsewhere(std::size_t i) {
    const source_row& r = p_.rows[i];
    const int next = r.row + 1;
    // The bound is tested before source_of[next] is read, as the last row of the store has no
    // successor.
    if (!r.falls_through() || next == control_store_rows || p_.source_of[next] < 0) return;
    const bool entry =
        std::any_of(std::begin(decode_slots), std::end(decode_slots),
                    [&](decode_slot s) { return s.row() == next && entries_.begins[s.index()]; });
    // With source row 4 placed at row 9, row 10 should hold source row 5; if it holds 7, that is
    // reported. For the last source row i + 1 matches no index, so going on into any occupied row
    // that is not an entry counts.
    if (!entry && p_.source_of[next] != static_cast<int>(i + 1)) {
      const source_row& other = p_.rows[static_cast<std::size_t>(p_.source_of[next])];
      Diagnostic* w =
          warn(r, r.line, r.column, rule_id::fall_elsewhere,
               "this row (row " + std::to_string(r.row) + ") has no jump: it goes on to row " +
                   std::to_string(next) + ", not to the row after it in the source");
      if (w)
        Diagnostics::note(*w, other.line, other.column,
                          "row " + std::to_string(next) + " is this one");
    }
  }

  microprogram& p_;
  Diagnostics& d_;
  std::map<std::string, int> labels_;
  instruction_entries entries_;  // the instructions that begin at decode slots' rows
};

std::string two_digits(int n) { return (n < 10 ? " " : "") + std::to_string(n); }

}  // namespace

bool is_microcode_source(std::string_view path) {
  if (path.size() < 3) return false;
  const std::string_view end = path.substr(path.size() - 3);
  // Setting bit 0x20 folds ASCII capitals to small letters, so ".MC" passes like ".mc".
  return end[0] == '.' && (end[1] | 0x20) == 'm' && (end[2] | 0x20) == 'c';
}

microprogram assemble_microcode(const Source& source, Diagnostics& diagnostics) {
  microprogram p = parse_microcode(source, diagnostics);
  // Nothing to assemble is no microprogram: an empty file, or one of comments only, is what
  // a student who saved the wrong file hands in.
  if (p.rows.empty() && !diagnostics.has_errors()) {
    diagnostics.error(1, 1, "the source holds no rows: there is no microprogram to assemble");
    return p;
  }
  Assembler(p, diagnostics).run();
  return p;
}

std::string control_store_file(const microprogram& p) {
  std::string out = std::to_string(p.count) + "   rows, assembled by mpsim-asm\n";
  for (int row = 0; row < p.count; ++row) {
    std::string line = two_digits(row) + "  ";
    if (p.source_of[row] < 0) {
      // Gaps are written as zeros so that each line after the header stands for the row of its
      // number.
      out += line + std::string(row_positions, '0') + "\n";
      continue;
    }
    line.append(p.ms[row], row_positions);
    std::string comment = p.rows[static_cast<std::size_t>(p.source_of[row])].text;
    // The row number and two blanks take 4 characters and the positions 36, so with two more
    // blanks 78 - 40 - 2 = 36 remain. A longer comment keeps its first 33 characters and gets
    // "...".
    const std::size_t room = max_line - line.size() - 2;
    if (comment.size() > room) comment = comment.substr(0, room - 3) + "...";
    out += line + "  " + comment + "\n";
  }
  return out;
}

std::string microcode_listing(const microprogram& p) {
  std::string out = "row  positions                line  source\n";
  for (int row = 0; row < p.count; ++row) {
    if (p.source_of[row] < 0) continue;
    const source_row& r = p.rows[static_cast<std::size_t>(p.source_of[row])];
    std::string positions;
    for (int pos = 0; pos < row_positions; ++pos) {
      if (p.ms[row][pos] == '1') positions += (positions.empty() ? "" : " ") + std::to_string(pos);
    }
    std::string line = " " + two_digits(row) + "  " + positions;
    // Pads to column 30, where the heading has "line"; a longer list of positions still gets one
    // blank after it.
    line.resize(std::max<std::size_t>(line.size() + 1, 30), ' ');
    std::string number = std::to_string(r.line);
    out += line + std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') + number + "  " +
           r.text + "\n";
  }
  return out;
}

}  // namespace mpsim
