/*
 * Assembles a program in two passes over its source. The first pass defines labels, gives
 * statements their addresses and keeps them; the second evaluates their operands, when labels
 * defined further down are known too, and turns them into object records. What an address depends
 * on must therefore be known in the first pass. Errors go to the shared diagnostics and drop the
 * statement concerned, so that one run reports many mistakes. The records are then written out as
 * an object file for the loader or as a listing beside the source.
 */
#include "program/program_assembler.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "io/format.hpp"
#include "io/object_file.hpp"
#include "machine/instruction_word.hpp"
#include "machine/state_names.hpp"
#include "microcode/parser.hpp"
#include "source/lexer.hpp"
#include "source/suggest.hpp"

namespace mpsim {

namespace {

// The tokens of one operand or one value: [+|-] term {(+|-) term}, a term being a number, a
// character constant or a label.
struct expression {
  // The text joins the tokens without blanks, so "N + 1" becomes "N+1" in the comment of a record.
  std::vector<Token> tokens;
  int column() const { return tokens.empty() ? 1 : tokens[0].column; }
  std::string text() const {
    std::string s;
    for (const Token& t : tokens) s += t.text;
    return s;
  }
};

enum class statement_kind { instruction, raw, org, words, dump, trace, isa };

// What the first pass leaves for the second. `form` is set for an instruction and points into the
// instruction set, which must outlive the statement.
struct statement {
  statement_kind kind;
  int line;
  word address;  // where its first word goes
  const instruction_form* form = nullptr;
  std::vector<expression> operands;
  std::string comment;
};

// The state of one assembly. `address_` moves through the first pass and gives labels their
// values; `line_` is the line that error() reports, and both passes set it before anything else.
class ProgramAssembler {
 public:
  ProgramAssembler(const Source& s, const instruction_set& isa, Diagnostics& d)
      : source_(s), isa_(isa), d_(d) {}

  // Call it once: it moves the result out. The end record is added even after errors, so the
  // diagnostics tell whether the program is usable.
  assembled_program run() {
    for (int n = 1; n <= source_.line_count(); ++n) {  // the names of labels, for messages
      const TokenLine tl = tokenize(source_.line(n));
      // Labels are pairs of a name and ":" at the start of a line, hence the step of two: "a: b:
      // ADD" gives a and b. The names let the first pass tell a label defined later from an
      // unknown one.
      for (std::size_t i = 0; i + 1 < tl.tokens.size() && tl.tokens[i + 1].is(":"); i += 2) {
        if (label_names_.size() < 100000) label_names_.insert(std::string(tl.tokens[i].text));
      }
    }
    for (int n = 1; n <= source_.line_count(); ++n) first_pass(n);
    // An `.org` reports the overflow of the stretch before it; the last stretch has none after it,
    // so it is reported here.
    tell_overflow();
    if (records_past_) {
      d_.error(past_records_.first, past_records_.second,
               "more than 1000 records: the loader reads 1000 tag words, and this line's is the "
               "1001st");
    }
    for (const statement& s : statements_) second_pass(s);
    // One `.word` gives a record for each of its values, so the records can pass the limit though
    // the statements did not. With the end record 999 others fit; at 1000 the error goes to the
    // line of the 1000th. It is skipped when the first pass has already reported too many.
    if (!records_past_ && out_.records.size() + 1 > static_cast<std::size_t>(max_tag_words)) {
      d_.error(out_.records[max_tag_words - 1].line, 1,
               std::to_string(out_.records.size() + 1) +
                   " records with the end record: the loader reads 1000 tag words, and this is "
                   "the last it would read");
    }
    out_.records.push_back({'e', {}, 0, "", 0});
    return std::move(out_);
  }

 private:
  void error(int column, std::string message) { d_.error(line_, column, std::move(message)); }

  // The operands of a statement: its tokens from `first` on, split at commas.
  bool split(const std::vector<Token>& t, std::size_t first, std::vector<expression>& out) {
    if (first == t.size()) return true;
    out.emplace_back();
    for (std::size_t i = first; i < t.size(); ++i) {
      if (t[i].is(",")) {
        // Refuses a comma with nothing before it or at the end of the line, so each operand handed
        // on has at least one token.
        if (out.back().tokens.empty() || i + 1 == t.size()) {
          error(t[i].column, "an operand is missing");
          return false;
        }
        out.emplace_back();
      } else {
        out.back().tokens.push_back(t[i]);
      }
    }
    return true;
  }

  // Handles one line: its labels first, then at most one statement. A label takes the address
  // before the statement moves it, so "a: .org 5" leaves a at the old address.
  void first_pass(int n) {
    line_ = n;
    const TokenLine tl = tokenize(source_.line(n));
    const std::vector<Token>& t = tl.tokens;
    // One bad token drops the whole line, so its labels stay undefined.
    for (const Token& token : t) {
      if (token.kind == token_kind::bad) {
        error(token.column, "unexpected \"" + escaped(token.text) + "\"");
        return;
      }
    }
    std::size_t i = 0;
    std::string labels;
    while (i + 1 < t.size() && t[i].kind == token_kind::name && t[i + 1].is(":")) {
      define(t[i]);
      labels += std::string(t[i].text) + ":_";
      i += 2;
    }
    if (i == t.size()) return;
    const Token& head = t[i];
    statement s{statement_kind::instruction, n, address_, nullptr, {}, ""};
    // A lone "i", or one before a number or a sign, is a raw record; before anything else it is
    // looked up as a mnemonic.
    const bool raw = head.is("i") && (i + 1 == t.size() || t[i + 1].kind == token_kind::number ||
                                      t[i + 1].is("-") || t[i + 1].is("+"));
    if (raw) {
      // A record as the loader reads it: numbers apart, each with its sign.
      for (std::size_t k = i + 1; k < t.size(); ++k) {
        // A token starts a new operand unless a sign stands just before it. "i 7 5 -1" is thus 7,
        // 5 and -1, not 7 and 5-1.
        if (s.operands.empty() ||
            !(s.operands.back().tokens.back().is("-") || s.operands.back().tokens.back().is("+"))) {
          s.operands.emplace_back();
        }
        s.operands.back().tokens.push_back(t[k]);
      }
    } else if (!split(t, i + 1, s.operands)) {
      return;
    }
    // The line is just checked here, as the instruction set was already given to the constructor;
    // isa_directive is what reads the name.
    if (head.is(".isa")) {
      if (s.operands.size() != 1 || s.operands[0].tokens.size() != 1 ||
          s.operands[0].tokens[0].kind != token_kind::string) {
        error(head.column, "\".isa\" takes the name of a microcode source in quotes");
      } else if (isa_lines_++ > 0) {
        error(head.column, "a program has one \".isa\"");
      }
      return;
    }
    if (head.is(".org")) {
      if (!count(head, s.operands, 1, 1)) return;
      // The value must be known now, since the addresses of the lines that follow depend on it.
      std::optional<std::int64_t> at = value(s.operands[0], true);
      if (!at) return;
      if (*at > INT32_MAX) {  // the loader takes any machine word; a store outside is an error
        error(s.operands[0].column(),
              "address " + std::to_string(*at) + " is beyond a machine word");
        return;
      }
      // Must come before the address moves: the overflow is kept for one stretch between `.org`
      // lines, and the next stretch counts its own.
      tell_overflow();
      address_ = s.address = static_cast<word>(*at);
      s.kind = statement_kind::org;
    } else if (head.is(".word")) {
      if (!count(head, s.operands, 1, memory_words)) return;
      s.kind = statement_kind::words;
      // Just the room is taken here. The values wait for the second pass, so they may name labels
      // defined further down.
      if (!store(static_cast<int>(s.operands.size()), head.column)) return;
    } else if (head.is(".dump")) {
      if (!count(head, s.operands, 2, 2)) return;
      s.kind = statement_kind::dump;
    } else if (head.is(".trace")) {
      if (!count(head, s.operands, 0, 0)) return;
      s.kind = statement_kind::trace;
    } else if (head.is(".equ")) {
      if (!count(head, s.operands, 2, 2)) return;
      const expression& name = s.operands[0];
      if (name.tokens.size() != 1 || name.tokens[0].kind != token_kind::name) {
        error(name.column(), "\".equ\" takes a name and its value");
        return;
      }
      std::optional<std::int64_t> v = value(s.operands[1], true);
      if (!v) return;
      // Defined at once and in the same table as the labels, without taking memory. The value may
      // be written as a 32-bit pattern, so 0xFFFFFFFF becomes -1.
      define(name.tokens[0], static_cast<word>(*v));
      return;
    } else if (head.text[0] == '.') {
      error(head.column, "unknown directive \"" + std::string(head.text) + "\"");
      return;
    } else if (raw) {
      s.kind = statement_kind::raw;
      if (!store(1, head.column)) return;
    } else if (head.kind == token_kind::name) {
      s.form = isa_.find(head.text);
      if (s.form == nullptr) {
        std::vector<std::string_view> known;
        for (const auto& f : isa_.forms) known.push_back(f.mnemonic);
        const std::string nearest = nearest_word(head.text, known);
        error(head.column, "unknown instruction \"" + std::string(head.text) + "\"" +
                               (nearest.empty() ? "" : " (did you mean \"" + nearest + "\"?)") +
                               ": " + isa_.name + " declares " + mnemonics() +
                               "; write any other as its record, \"i 7 5 1 0\"");
        return;
      }
      if (!count(head, s.operands, static_cast<int>(s.form->operands.size()),
                 static_cast<int>(s.form->operands.size()))) {
        return;
      }
      if (!store(1, head.column)) return;
    } else {
      error(head.column, "expected an instruction, a record or a directive");
      return;
    }
    // Builds the comment as one word, with "_" for the blanks: "loop: ADD R1, R3" gives
    // "loop:_ADD_R1,R3".
    std::string operands;
    for (const expression& e : s.operands) operands += (operands.empty() ? "" : ",") + e.text();
    s.comment = labels + std::string(head.text) + (operands.empty() ? "" : "_" + operands);
    // The room in memory is already taken by now, so labels after the limit still get their right
    // addresses.
    if (statements_.size() >= static_cast<std::size_t>(max_tag_words)) {  // counted, not kept
      if (!records_past_) past_records_ = {line_, head.column};
      records_past_ = true;
      return;
    }
    statements_.push_back(std::move(s));
  }

  std::vector<std::string_view> label_list() const {
    std::vector<std::string_view> known;
    for (const auto& [name, at] : labels_) known.push_back(name);
    return known;
  }

  // Joins the names for a message, with " and " before the last: "A, B and C".
  std::string mnemonics() const {
    std::string s;
    for (std::size_t k = 0; k < isa_.forms.size(); ++k) {
      s += (k == 0 ? "" : k + 1 == isa_.forms.size() ? " and " : ", ") + isa_.forms[k].mnemonic;
    }
    return s.empty() ? "no instruction" : s;
  }

  bool count(const Token& head, const std::vector<expression>& operands, int least, int most) {
    const int n = static_cast<int>(operands.size());
    if (n >= least && n <= most) return true;
    // "SWAP R1 R2": two terms side by side in one operand, where a comma would part them.
    if (n < least) {
      for (const expression& e : operands) {
        for (std::size_t k = 0; k + 1 < e.tokens.size(); ++k) {
          const Token& t = e.tokens[k];
          const Token& next = e.tokens[k + 1];
          const auto term = [](const Token& x) {
            return x.kind == token_kind::name || x.kind == token_kind::number;
          };
          // A sign is not a term here: "R1 -2" is a valid expression, so it gets the plain message
          // about the count instead.
          if (term(t) && term(next)) {
            error(next.column, "a comma is missing after \"" + std::string(t.text) + "\": \"" +
                                   std::string(head.text) + "\" takes " + std::to_string(least) +
                                   " operand" + (least == 1 ? "" : "s"));
            return false;
          }
        }
      }
    }
    const std::string what =
        least == most ? std::to_string(least) : "at least " + std::to_string(least);
    error(head.column, "\"" + std::string(head.text) + "\" takes " + what + " operand" +
                           (least == 1 && most == 1 ? "" : "s") + ", not " + std::to_string(n));
    return false;
  }

  // Takes the room of `words` words from the current address on. What does not fit is one
  // error, at its first line, with the count of the lines after it that do not fit either: a
  // program thousands of lines too long is one mistake, not thousands.
  bool store(int words, int column) {
    if (address_ < 0 || address_ + words > memory_words) {
      if (!overflow_) {
        // Names the first address that does not fit: four words at 1022 give 1024, while a word
        // after ".org 2000" gives 2000.
        overflow_ = {line_, column, address_ < 0 ? address_ : std::max(address_, memory_words), 0};
      } else {
        ++overflow_->more;
      }
      // Staying at the end of memory makes later stores fail as well, so they are counted with the
      // first until an `.org` moves the address.
      address_ = memory_words;
      return false;
    }
    address_ += words;
    return true;
  }

  void tell_overflow() {
    if (!overflow_) return;
    const overflow o = *overflow_;
    d_.error(o.line, o.column,
             "address " + std::to_string(o.address) + " is outside memory 0..1023" +
                 (o.more == 0 ? ""
                              : ": this line and the " + std::to_string(o.more) +
                                    " after it that take memory do not fit"));
    overflow_.reset();
  }

  void define(const Token& name) { define(name, address_); }
  void define(const Token& name, word value) {
    constexpr std::size_t max_labels = 100000;
    // The limit is on distinct names: one that is already there goes on, to be reported as defined
    // twice.
    if (labels_.size() >= max_labels && !labels_.count(std::string(name.text))) {
      d_.error(line_, name.column, "more than 100000 labels");
      return;
    }
    // emplace leaves an existing entry alone, so the first definition keeps its value and place,
    // and the note can point to it.
    auto [it, fresh] = labels_.emplace(std::string(name.text), label_at{value, line_, name.column});
    if (!fresh) {
      Diagnostic& e = d_.error(line_, name.column,
                               "the label \"" + std::string(name.text) + "\" is defined twice");
      Diagnostics::note(e, it->second.line, it->second.column, "the first is here");
    }
  }

  // The value of an expression; in the first pass only labels defined before it are known.
  std::optional<std::int64_t> value(const expression& e, bool first_pass) {
    std::int64_t sum = 0;
    int sign = 1;
    bool want_term = true;
    for (const Token& t : e.tokens) {
      // Signs before a term combine: "5 - -3" sets the sign to -1, turns it to 1 and gives 8.
      if (want_term && (t.is("-") || t.is("+"))) {
        sign = t.is("-") ? -sign : sign;
        continue;
      }
      if (!want_term) {
        if (!t.is("+") && !t.is("-")) {
          error(t.column, "expected \"+\", \"-\" or \",\" before \"" + std::string(t.text) + "\"");
          return std::nullopt;
        }
        sign = t.is("-") ? -1 : 1;
        want_term = true;
        continue;
      }
      std::int64_t v = 0;
      if (t.kind == token_kind::number || t.kind == token_kind::character) {
        if (t.too_large || t.value > 0xFFFFFFFFu) {
          error(t.column, "the number " + std::string(t.text) + " is beyond 32 bits");
          return std::nullopt;
        }
        v = static_cast<std::int64_t>(t.value);
      } else if (t.kind == token_kind::name) {
        auto it = labels_.find(std::string(t.text));
        if (it == labels_.end()) {
          // In the second pass the labels are all defined, so a name that is not found is simply
          // unknown.
          error(t.column, first_pass && label_names_.count(std::string(t.text))
                              ? "the label \"" + std::string(t.text) +
                                    "\" is defined later: it must be known here"
                              : "unknown label \"" + std::string(t.text) + "\"" +
                                    did_you_mean(t.text, label_list()));
          return std::nullopt;
        }
        v = it->second.address;
      } else {
        error(t.column, "unexpected \"" + std::string(t.text) + "\"");
        return std::nullopt;
      }
      sum += sign * v;
      // Checked after each term, which keeps the 64-bit sum from overflowing. It also refuses
      // "0xFFFFFFFF + 1 - 1", whose sum is too large on the way though not at the end.
      if (sum > 0xFFFFFFFFLL || sum < INT32_MIN) {
        error(t.column, "the value is beyond 32 bits");
        return std::nullopt;
      }
      sign = 1;
      want_term = false;
    }
    // Reached with no tokens or with a sign at the end, as in "N +".
    if (want_term) {
      error(e.tokens.empty() ? 1 : e.tokens.back().column, "a value is missing");
      return std::nullopt;
    }
    return sum;
  }

  // A value that must lie in least..most.
  std::optional<word> bounded(const expression& e, std::int64_t least, std::int64_t most,
                              const std::string& what) {
    std::optional<std::int64_t> v = value(e, false);
    if (!v) return std::nullopt;
    if (*v < least || *v > most) {
      // The remark about the loader is added for a field of an instruction, known by the words
      // that operand() passes: "the ", a name and " field". Changing that wording would lose the
      // remark.
      error(
          e.column(),
          what + " holds " + std::to_string(least) + ".." + std::to_string(most) + ", not " +
              std::to_string(*v) +
              (what.rfind("the ", 0) == 0 && what.find("field") != std::string::npos
                   ? ": the loader does not mask operands, so it would change the fields beside it"
                   : ""));
      return std::nullopt;
    }
    return static_cast<word>(*v);
  }

  // A register R0..R7 (or 0..7), a condition by name (or 0..7), or any other field's value.
  std::optional<int> operand(const expression& e, instruction_field field) {
    // Just a single name gets the special reading; numbers and longer expressions go to bounded()
    // below.
    if (e.tokens.size() == 1 && e.tokens[0].kind == token_kind::name) {
      const std::string_view name = e.tokens[0].text;
      if (field == instruction_field::c) {
        // The position in the table is the value of the field: "ne" gives 2. A lone name that is
        // no condition is an error here, even if it is a label.
        for (int c = 0; c < 8; ++c) {
          if (same_letters(name, condition_names[c])) return c;
        }
        if (same_letters(name, "always")) return 0;
        if (same_letters(name, "never")) return 7;
        error(e.column(),
              "\"" + std::string(name) +
                  "\" is not a condition: al, eq, ne, lt, le, ge, pl, nv or 0..7" +
                  did_you_mean(name, {std::begin(condition_names), std::end(condition_names)}));
        return std::nullopt;
      }
      if (field == instruction_field::r || field == instruction_field::r1 ||
          field == instruction_field::r2) {
        // Comes before the look at the labels, so R3 is register 3 even where a label has that
        // name.
        if (name.size() == 2 && (name[0] == 'R' || name[0] == 'r') && name[1] >= '0' &&
            name[1] <= '7')
          return name[1] - '0';
        // A known label goes on to be range-checked as a number. For another name, the message
        // about registers helps more than one about an unknown label.
        if (!labels_.count(std::string(name))) {
          error(e.column(),
                "\"" + std::string(name) + "\" is not a register: R0..R7" +
                    did_you_mean(name, {std::begin(register_names), std::end(register_names)}));
          return std::nullopt;
        }
      }
    }
    std::optional<word> v =
        bounded(e, 0, field_limit(field), std::string("the ") + field_name(field) + " field");
    if (!v) return std::nullopt;
    return *v;
  }

  // Turns a statement into its record, or into one per value for `.word`. On an error it returns
  // without the record, as the message has already been given.
  void second_pass(const statement& s) {
    line_ = s.line;
    object_record r{'i', {}, s.line, s.comment, s.address};
    switch (s.kind) {
      case statement_kind::instruction: {
        std::vector<int> values;
        for (std::size_t k = 0; k < s.operands.size(); ++k) {
          // The first pass has checked that there are as many operands as the form has fields, so
          // both can be indexed by k.
          std::optional<int> v = operand(s.operands[k], s.form->operands[k]);
          if (!v) return;
          values.push_back(*v);
        }
        r.operands = instruction_record(*s.form, values);
        break;
      }
      case statement_kind::raw:
        for (const expression& e : s.operands) {
          // Raw operands may be any signed machine word and are not held to the width of a field;
          // their count is what gets checked.
          std::optional<word> v = bounded(e, INT32_MIN, INT32_MAX, "a record operand");
          if (!v) return;
          r.operands.push_back(*v);
        }
        if (!raw_count_ok(r.operands)) return;
        break;
      case statement_kind::org: r = {'a', {s.address}, s.line, "", 0}; break;
      case statement_kind::words:
        for (std::size_t k = 0; k < s.operands.size(); ++k) {
          std::optional<std::int64_t> v = value(s.operands[k], false);
          if (!v) return;
          // A value written past INT32_MAX is a 32-bit pattern (0xFFFFFFFF is -1).
          out_.records.push_back({'w',
                                  {static_cast<word>(static_cast<std::uint32_t>(*v))},
                                  s.line,
                                  "",
                                  static_cast<word>(s.address + static_cast<word>(k))});
        }
        // These records are already added, so it must not reach the push at the end.
        return;
      case statement_kind::dump: {
        // A dump of no words may name any address, as the loader allows.
        std::optional<word> n =
            bounded(s.operands[1], INT32_MIN, memory_words, "the word count of a dump");
        if (!n) return;
        // The count is read first because it limits the address: a dump of 24 words may start at
        // 0..1000 in a memory of 1024.
        std::optional<word> first =
            *n <= 0 ? bounded(s.operands[0], INT32_MIN, INT32_MAX, "a dump's first address")
                    : bounded(s.operands[0], 0, memory_words - *n,
                              "the first address of a dump of " + std::to_string(*n) + " words");
        if (!first) return;
        r = {'d', {*first, *n}, s.line, "", 0};
        break;
      }
      case statement_kind::trace: r = {'t', {}, s.line, "", 0}; break;
      case statement_kind::isa: return;
    }
    out_.records.push_back(std::move(r));
  }

  // The loader reads 3 operands for format A, 4 for format B, 5 where the xop carries a low
  // field.
  bool raw_count_ok(const std::vector<word>& v) {
    // These counts must agree with the records that instruction_record builds. A format B record
    // too short to have an xop is reported as needing 4.
    const std::size_t want = v.empty() || v[0] != format_b_op           ? 3
                             : v.size() >= 2 && carries_low_field(v[1]) ? 5
                                                                        : 4;
    if (v.size() == want) return true;
    error(1, "the loader reads " + std::to_string(want) + " operands for this record, not " +
                 std::to_string(v.size()));
    return false;
  }

  // The place is kept so that a second definition can point back to the first.
  struct label_at {
    word address;
    int line, column;
  };

  const Source& source_;
  const instruction_set& isa_;
  Diagnostics& d_;
  int line_ = 0, isa_lines_ = 0;
  // The address that the next word will take; it stops at the end of memory after an overflow.
  word address_ = 0;
  struct overflow {
    int line, column;
    word address;
    int more;  // lines after the first that do not fit either
  };
  std::optional<overflow> overflow_;  // since the last .org
  bool records_past_ = false;         // a statement past the loader's 1000 tag words
  std::pair<int, int> past_records_;  // the line and column of the first
  // `labels_` grows line by line with the values known so far, while `label_names_` is filled
  // before the first pass and holds names alone.
  std::map<std::string, label_at> labels_;
  std::set<std::string> label_names_;
  std::vector<statement> statements_;
  assembled_program out_;
};

std::string record_text(const object_record& r) {
  std::string s(1, r.tag);
  for (word v : r.operands) s += " " + std::to_string(v);
  return s;
}

}  // namespace

// Looks through the whole line, since labels may stand before the directive, and takes the first
// one in the source. The token includes its quotes, which are cut off.
std::optional<std::string> isa_directive(const Source& source) {
  for (int n = 1; n <= source.line_count(); ++n) {
    const TokenLine tl = tokenize(source.line(n));
    for (std::size_t i = 0; i + 1 < tl.tokens.size(); ++i) {
      if (tl.tokens[i].is(".isa") && tl.tokens[i + 1].kind == token_kind::string) {
        std::string_view quoted = tl.tokens[i + 1].text;
        return std::string(quoted.substr(1, quoted.size() - 2));
      }
    }
  }
  return std::nullopt;
}

// Returns the records even after errors, with those of faulty statements left out, so look at
// `diagnostics` before using them.
assembled_program assemble_program(const Source& source, const instruction_set& isa,
                                   Diagnostics& diagnostics) {
  return ProgramAssembler(source, isa, diagnostics).run();
}

std::string object_program_file(const assembled_program& p) {
  std::size_t tags = 0;
  // The loader counts a comment word as a tag word too, so a record with a comment costs two. 600
  // records with 500 comments make 1100, over the limit, and then all the comments are left out
  // rather than some.
  for (const object_record& r : p.records) tags += 1 + !r.comment.empty();
  const bool comments = tags <= static_cast<std::size_t>(max_tag_words);
  std::string out;
  for (const object_record& r : p.records) {
    std::string line = record_text(r);
    if (comments && !r.comment.empty()) {
      // One word that begins with '#', so that the loader ignores it.
      std::string word = "#" + r.comment;
      // A blank inside would split the word, and the loader would read the rest as a tag of its
      // own. The cast keeps bytes above 127 from comparing as negative.
      for (char& c : word) {
        if (static_cast<unsigned char>(c) <= ' ') c = '_';
      }
      if (word.size() > 31) word.resize(31);
      // Pads to 14 characters, so that the comments of short records line up; a longer record gets
      // one blank.
      line.resize(std::max<std::size_t>(14, line.size() + 1), ' ');
      line += word;
    }
    out += line + "\n";
  }
  return out;
}

std::string program_listing(const assembled_program& p, const Source& source) {
  std::string out = "addr  word  source\n";
  for (const object_record& r : p.records) {
    // Just the records that fill memory are listed; the others have no word to show.
    if (r.tag != 'i' && r.tag != 'w') continue;
    word w = r.operands.empty() ? 0 : r.operands[0];
    if (r.tag == 'i') {
      const std::vector<word>& v = r.operands;
      // An instruction record has at least three operands by now, as both ways of making one
      // ensure. The fourth and fifth are 0 where the format has none.
      w = pack_instruction(v[0], v[1], v[2], v.size() > 3 ? v[3] : 0, v.size() > 4 ? v[4] : 0);
    }
    char buf[64];
    char* e = put_dec(buf, r.address, 4);
    e = put_text(e, "  ");
    e = put_hex(e, w, 4);
    // The words of one `.word` line each get a row, with the same source text repeated.
    out += std::string(buf, e) + "  " + std::string(source.line(r.line)) + "\n";
  }
  return out;
}

}  // namespace mpsim
