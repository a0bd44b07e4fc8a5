/*
 * Turns the text of a microcode source into a microprogram of rows and instruction declarations,
 * in a single pass from the first line to the last. A line is split into tokens and goes one of
 * two ways: a directive declares an instruction, anything else is read as labels, then a place,
 * then actions. Labels and a place wait in pending members until a line with actions takes them,
 * so they may stand on lines of their own above the row. Errors are reported and the reading goes
 * on with the next line, so one run can tell of several. Rows are neither placed nor are jumps
 * resolved here: a row leaves with its fixed place, if it has one, and the name of its target.
 */
#include "microcode/parser.hpp"

#include <algorithm>
#include <map>

#include "control/decode.hpp"
#include "microcode/actions.hpp"
#include "source/lexer.hpp"
#include "source/rules.hpp"
#include "source/suggest.hpp"

namespace mpsim {

// The one table of field spellings: field_of_name searches it in the other direction, so the names
// that are read and the names in messages cannot differ.
const char* field_name(instruction_field f) {
  switch (f) {
    case instruction_field::r: return "r";
    case instruction_field::c: return "c";
    case instruction_field::ads: return "ads";
    case instruction_field::n: return "n";
    case instruction_field::r1: return "r1";
    case instruction_field::r2: return "r2";
    case instruction_field::k: return "k";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

namespace {

// A field missing from this list is not recognised in a source, even if field_name can spell it.
constexpr instruction_field all_fields[] = {
    instruction_field::r,  instruction_field::c,  instruction_field::ads, instruction_field::n,
    instruction_field::r1, instruction_field::r2, instruction_field::k};

std::optional<instruction_field> field_of_name(std::string_view name) {
  for (instruction_field f : all_fields) {
    if (name == field_name(f)) return f;
  }
  return std::nullopt;
}

// Format A belongs to the op entries. The fields for which this is false, r1, r2 and k, belong to
// the xop entries.
bool in_format_a(instruction_field f) {
  return f == instruction_field::r || f == instruction_field::c || is_ads(f);
}

class Parser {
 public:
  Parser(const Source& source, Diagnostics& d) : source_(source), d_(d) {}

  // The leftovers are checked only after the last line, since until then a row could still take
  // them. The result is moved out of the member, so a Parser serves for one call.
  microprogram parse() {
    for (int n = 1; n <= source_.line_count(); ++n) line(n);
    for (const label& l : pending_labels_) {
      d_.error(l.line, l.column, "the label \"" + l.name + "\" names no row: no row follows it");
    }
    if (pending_fixed_ >= 0) {
      d_.error(pending_fixed_line_, pending_fixed_column_,
               "\"@\" places no row: no row follows it");
    }
    return std::move(program_);
  }

 private:
  void line(int n) {
    line_ = n;
    const TokenLine tl = tokenize(source_.line(n));
    // t_ points into the local tl, so at, size and the methods that use them may run only while
    // this call lasts.
    t_ = &tl.tokens;
    comment_ = tl.comment;
    if (tl.tokens.empty()) return;
    for (const Token& t : tl.tokens) {
      // One bad token drops the whole line before any of it takes effect. Labels that wait from
      // earlier lines stay pending and go to the next row.
      if (t.kind == token_kind::bad) {
        error(t, "unexpected \"" + escaped(t.text) + "\"");
        return;
      }
    }
    if (tl.tokens[0].text[0] == '.') {
      if (tl.tokens[0].is(".instruction")) {
        instruction();
      } else {
        error(tl.tokens[0], "unknown directive \"" + std::string(tl.tokens[0].text) + "\"");
      }
      return;
    }
    std::size_t i = 0;
    // A failure here drops the actions of the line, but labels read before it stay pending: after
    // "fetch: @99 read" the label fetch goes to the next row.
    if (!labels(i) || !placement(i)) return;
    if (i == tl.tokens.size()) return;  // labels and place go to the next row
    row(i);
  }

  // Does no bounds check, so callers compare the index with size() first.
  const Token& at(std::size_t i) const { return (*t_)[i]; }
  std::size_t size() const { return t_->size(); }
  void error(const Token& t, std::string message) { d_.error(line_, t.column, std::move(message)); }

  // Clamps instead of narrowing: 4294967297 cut to 32 bits would be 1 and pass for a real slot,
  // while INT32_MAX stays out of range.
  static int small(const Token& t) {
    return t.too_large ? INT32_MAX : static_cast<int>(std::min<std::uint64_t>(t.value, INT32_MAX));
  }

  // "name:" and "op N:" / "xop N:" at the start of a line.
  bool labels(std::size_t& i) {
    while (true) {
      // The names op and xop are kept out of plain labels, so that they start an entry only
      // together with a number and a colon. Labels may be chained: "fetch: op 0: read" moves i to
      // 2, then to 5, where the actions begin.
      if (i + 1 < size() && at(i).kind == token_kind::name && at(i + 1).is(":") &&
          !at(i).is("op") && !at(i).is("xop")) {
        add_label({std::string(at(i).text), std::nullopt, line_, at(i).column});
        i += 2;
      } else if (i + 2 < size() && (at(i).is("op") || at(i).is("xop")) &&
                 at(i + 1).kind == token_kind::number && at(i + 2).is(":")) {
        std::optional<decode_slot> e = entry(at(i), at(i + 1));
        if (!e) return false;
        add_label(
            {std::string(at(i).text) + " " + std::to_string(e->number), e, line_, at(i).column});
        i += 3;
      } else {
        return true;
      }
    }
  }

  // "# allow: stale-bus, bus-sources": rules that a row's comment silences for that row.
  static std::vector<std::string> allowed_rules(std::string_view comment) {
    std::vector<std::string> rules;
    const std::size_t at = comment.find("allow:");
    if (at == std::string_view::npos) return rules;
    std::string word;
    // The 6 skips "allow:" itself. Blanks and commas both end a word and empty words are dropped,
    // so ", " between two names counts once. Whatever follows on the comment is taken as a rule
    // name too, and row() warns of the words that are none.
    for (char c : comment.substr(at + 6)) {
      if (c == ' ' || c == ',' || c == '\t') {
        if (!word.empty()) rules.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    if (!word.empty()) rules.push_back(word);
    return rules;
  }

  // A dispatch entry that has a row: op 0..3, xop 0..7.
  std::optional<decode_slot> entry(const Token& kind, const Token& number) {
    const bool xop = kind.is("xop");
    const std::string why = why_no_row(xop, small(number), number.text);
    if (!why.empty()) {
      error(number, why);
      return std::nullopt;
    }
    return slot_named(xop, small(number));
  }

  void add_label(label l) {
    if (program_.rows.size() > control_store_rows) return;  // its row will not be kept
    // emplace keeps the first position when the name is already there, which is what the note
    // needs. An entry is named from its slot number, not from the digits as written, so two
    // spellings of one number meet under the same key.
    auto [it, fresh] = label_lines_.emplace(l.name, std::make_pair(l.line, l.column));
    if (!fresh) {
      Diagnostic& d = d_.error(l.line, l.column,
                               (l.entry ? "a second row for " : "the label \"") + l.name +
                                   (l.entry ? "" : "\" is defined twice"));
      Diagnostics::note(d, it->second.first, it->second.second, "the first is here");
      // The second definition is not queued, so a label name belongs to one row at most.
      return;
    }
    pending_labels_.push_back(std::move(l));
  }

  // "@N" before the actions.
  bool placement(std::size_t& i) {
    // A row without "@" is no error: it keeps -1 and is placed later.
    if (i >= size() || !at(i).is("@")) return true;
    if (i + 1 >= size() || at(i + 1).kind != token_kind::number) {
      error(at(i), "\"@\" takes a row number 0..33");
      return false;
    }
    const Token& n = at(i + 1);
    if (n.too_large || n.value >= control_store_rows) {
      error(n, "row " + std::string(n.text) + " is outside the control store, rows 0..33");
      return false;
    }
    // The place may come from an earlier line: "@5" alone and then "@6 read" is refused here, and
    // 5 stays pending for the next row that is read.
    if (pending_fixed_ >= 0) {
      error(at(i),
            "a row has one place: it is already placed at row " + std::to_string(pending_fixed_));
      return false;
    }
    pending_fixed_ = static_cast<int>(n.value);
    pending_fixed_line_ = line_;
    pending_fixed_column_ = at(i).column;
    i += 2;
    return true;
  }

  void row(std::size_t first) {
    // True once 35 rows are held, one more than the control store has. Later rows are only
    // counted, and what was pending for them is dropped so that parse() does not report it as
    // leading to no row.
    if (program_.rows.size() > control_store_rows) {  // enough to say that they do not fit
      ++program_.more_rows;
      pending_labels_.clear();
      pending_fixed_ = -1;
      return;
    }
    source_row r;
    r.line = line_;
    r.column = at(first).column;
    r.labels = std::move(pending_labels_);
    // A moved-from vector has no guaranteed content, so it is emptied before it collects the
    // labels of the next row.
    pending_labels_.clear();
    r.fixed_row = pending_fixed_;
    r.fixed_line = pending_fixed_line_;
    r.fixed_column = pending_fixed_column_;
    pending_fixed_ = -1;
    // An entry fixes the row just as "@N" does, and wins over it after the error. As fixed_row is
    // updated in the loop, a second entry on the same row is compared with the first and reported,
    // since one row cannot stand in two places.
    for (const label& l : r.labels) {
      if (!l.entry) continue;
      const int place = l.entry->row();
      if (r.fixed_row >= 0 && r.fixed_row != place) {
        d_.error(l.line, l.column,
                 l.name + " is decoded to row " + std::to_string(place) +
                     ", but the row is placed at " + std::to_string(r.fixed_row));
      }
      r.fixed_row = place;
      r.fixed_line = l.line;
      r.fixed_column = l.column;
    }
    row_actions actions;
    bool ok = true;
    for (std::size_t i = first; i < size();) {
      std::size_t end = i;
      while (end < size() && !at(end).is(";") && !at(end).is(",")) ++end;
      // parse_action stands before "&& ok" so that the actions after a faulty one are still parsed
      // and reported. The test for end > i skips empty pieces, as after a final ";".
      if (end > i) ok = parse_action(*t_, i, end, line_, actions, d_) && ok;
      i = end + 1;
    }
    // A row with an error still takes its place, so that the rows and labels after it are
    // checked as they stand.
    r.mask = actions.mask();
    r.target = actions.target;
    // Checked only when the actions parsed, so that a row with an error gets no second one that
    // may follow from it. The field bits are cleared because the field of a row with a target is
    // filled from that target.
    if (ok && (r.mask & field_positions) != 0 && r.target.kind != jump_target::none) {
      d_.error(line_, at(first).column,
               "the next-address field is the jump's: no \"pos 31\"..\"pos 35\" beside a \"goto\"");
      r.mask &= ~field_positions;
    }
    r.text = text(r.labels, first);
    r.allowed = allowed_rules(comment_);
    for (const std::string& name : r.allowed) {
      // Only a warning: the unknown name stays in the list.
      if (!find_rule(name)) {
        d_.warning(line_, 1,
                   "\"" + name + "\" in \"# allow:\" is no rule, so it silences nothing" +
                       did_you_mean(name, rule_names()));
      }
    }
    program_.rows.push_back(std::move(r));
  }

  // The labels and actions as written, blanks collapsed, for the control store file.
  std::string text(const std::vector<label>& labels, std::size_t first) const {
    std::string s;
    for (const label& l : labels) s += l.name + ": ";
    const std::string_view line = source_.line(line_);
    // Columns count from 1 and offsets from 0. The end is that of the last token, which leaves out
    // a trailing comment.
    const std::size_t begin = static_cast<std::size_t>(at(first).column - 1);
    const Token& last = at(size() - 1);
    const std::size_t end = static_cast<std::size_t>(last.column - 1) + last.text.size();
    bool blank = false;
    // A run of blanks is held back until the next visible character and then written as one space,
    // so "Mar  <-   Pc" becomes "Mar <- Pc".
    for (char c : line.substr(begin, end - begin)) {
      if (c == ' ' || c == '\t') {
        blank = true;
        continue;
      }
      if (blank) s += ' ';
      blank = false;
      s += c;
    }
    return s;
  }

  // .instruction MNEMONIC [OPERAND {, OPERAND}] (op|xop) N {FIELD = N} [clocks N]
  void instruction() {
    std::size_t i = 1;
    // Captures i by reference and so points at the token reached so far, or at the last one when
    // the line ended too early.
    auto expect = [&](bool ok, const std::string& what) {
      if (!ok) error(i < size() ? at(i) : at(size() - 1), "expected " + what);
      return ok;
    };
    if (!expect(i < size() && at(i).kind == token_kind::name && !at(i).is("op") && !at(i).is("xop"),
                "the mnemonic of the instruction")) {
      return;
    }
    instruction_form form;
    form.line = line_;
    form.mnemonic = std::string(at(i).text);
    const Token& mnemonic = at(i++);
    std::vector<std::pair<instruction_field, const Token*>> operands;
    while (i < size() && at(i).kind == token_kind::name && !at(i).is("op") && !at(i).is("xop")) {
      std::optional<instruction_field> f = field_of_name(at(i).text);
      if (!f) {
        error(
            at(i),
            "\"" + std::string(at(i).text) +
                "\" is not an operand: the operands are r, c (a condition), ads, n (a number), r1, "
                "r2 and k");
        return;
      }
      operands.push_back({*f, &at(i)});
      ++i;
      // The comma is optional: "r ads" reads as "r, ads" does.
      if (i < size() && at(i).is(",")) ++i;
    }
    if (!expect(i + 1 < size() && (at(i).is("op") || at(i).is("xop")) &&
                    at(i + 1).kind == token_kind::number,
                "\"op N\" or \"xop N\", the dispatch entry of the instruction")) {
      return;
    }
    const bool xop = at(i).is("xop");
    const Token& number = at(i + 1);
    const std::optional<decode_slot> slot = slot_named(xop, small(number));
    if (!slot) {  // the trap's xop 8 has no row but is an instruction all the same
      error(number, why_no_row(xop, small(number), number.text));
      return;
    }
    form.entry = *slot;
    i += 2;
    std::vector<std::pair<instruction_field, const Token*>> fixed;
    while (i < size()) {
      if (at(i).is("clocks")) {
        // The upper bound also makes the cast to int below lossless.
        if (!expect(i + 1 < size() && at(i + 1).kind == token_kind::number &&
                        !at(i + 1).too_large && at(i + 1).value <= 1000000,
                    "a number of clocks after \"clocks\"")) {
          return;
        }
        form.clocks = static_cast<int>(at(i + 1).value);
        i += 2;
        continue;
      }
      const std::optional<instruction_field> named = field_of_name(at(i).text);
      if (!expect(
              named && i + 2 < size() && at(i + 1).is("=") && at(i + 2).kind == token_kind::number,
              "\"FIELD = N\" or \"clocks N\"")) {
        return;
      }
      // The expect above has already returned for an unknown name, so the fallback r is never
      // used.
      const instruction_field f = named.value_or(instruction_field::r);
      const Token& value = at(i + 2);
      // For example "r = 7" passes and "r = 8" does not, while ads goes up to 1023.
      if (value.too_large || value.value > static_cast<std::uint64_t>(field_limit(f))) {
        error(value, "the " + std::string(field_name(f)) + " field holds 0.." +
                         std::to_string(field_limit(f)));
        return;
      }
      fixed.push_back({f, &at(i)});
      form.fixed.push_back({f, static_cast<int>(value.value)});
      i += 3;
    }
    // Each field once, of the instruction's format; k only where the loader reads it.
    std::vector<instruction_field> seen;  // by the bits they fill: c is r, n is ads
    // Two names for the same bits must count as one field: an operand r beside "c = 3" would fill
    // the same bits twice.
    auto bits_of = [](instruction_field f) {
      return f == instruction_field::c   ? instruction_field::r
             : f == instruction_field::n ? instruction_field::ads
                                         : f;
    };
    for (const auto& list : {operands, fixed}) {
      for (const auto& [f, token] : list) {
        if (std::find(seen.begin(), seen.end(), bits_of(f)) != seen.end()) {
          error(*token, "the " + std::string(field_name(f)) + " field is named twice");
          return;
        }
        // The two flags must differ: an op takes format A fields and an xop the others. With r on
        // an xop both are true, with k on an op both are false, and either is an error.
        if (in_format_a(f) == xop) {
          error(*token, std::string("the ") + field_name(f) + " field is not in format " +
                            (xop ? "B (op 7): its fields are r1, r2 and k"
                                 : "A: its fields are r (or c) and ads (or n)"));
          return;
        }
        // The format check before this leaves k only on an xop, so the number here is an xop
        // number.
        if (f == instruction_field::k && !carries_low_field(form.entry.number)) {
          error(*token, "the loader reads the low field k only for xop 7");
          return;
        }
        seen.push_back(bits_of(f));
      }
    }
    for (const auto& [f, token] : operands) form.operands.push_back(f);
    for (const instruction_form& other : program_.instructions) {
      if (other.mnemonic == form.mnemonic) {
        Diagnostic& d = d_.error(line_, mnemonic.column,
                                 "the instruction \"" + form.mnemonic + "\" is declared twice");
        Diagnostics::note(d, other.line, 1, "the first is here");
        return;
      }
      // Outside the trap both codes are empty and the slot alone decides. Forms of the trap share
      // a slot as long as their codes differ: xop 8 with r1 = 0 and xop 8 with r1 = 1 can both be
      // declared.
      if (other.entry.index() == form.entry.index() && other.trap_code() == form.trap_code()) {
        Diagnostic& d =
            d_.error(line_, mnemonic.column,
                     "\"" + form.mnemonic + "\" takes " + form.slot_text() + ", which \"" +
                         other.mnemonic + "\" already has: one instruction a slot");
        Diagnostics::note(d, other.line, 1, "\"" + other.mnemonic + "\" is declared here");
        return;
      }
    }
    program_.instructions.push_back(std::move(form));
  }

  // Held by reference, so the source and the diagnostics must outlive the parser.
  const Source& source_;
  Diagnostics& d_;
  microprogram program_;
  int line_ = 0;
  const std::vector<Token>* t_ = nullptr;
  std::string_view comment_;
  std::vector<label> pending_labels_;
  // -1 means that no place is pending; the line and column have a meaning only beside a row
  // number.
  int pending_fixed_ = -1, pending_fixed_line_ = 0, pending_fixed_column_ = 0;
  // Where each label name was first defined, kept for the whole source because a duplicate may
  // come long after its row.
  std::map<std::string, std::pair<int, int>> label_lines_;
};

}  // namespace

microprogram parse_microcode(const Source& source, Diagnostics& diagnostics) {
  return Parser(source, diagnostics).parse();
}

}  // namespace mpsim
