/*
 * Turns the text of a test file into a test_file of cases, one source line at a time. parse()
 * hands each line to line(), which tokenizes it, branches on its first word and fills the last
 * element of file_.cases while open_ is set. The smaller readers share a cursor, t_ and i_, and
 * move it past what they accept. An error goes to the Diagnostics and reading goes on with the
 * next line, so one pass can report faults on several lines, and the returned cases mean something
 * only if no error was reported.
 */
#include "testing/test_file.hpp"

#include "source/lexer.hpp"
#include "source/suggest.hpp"

namespace mpsim {

namespace {

class TestFileParser {
 public:
  TestFileParser(const Source& s, Diagnostics& d) : source_(s), d_(d) {}

  // Moves file_ out at the end, so a parser serves one call.
  test_file parse() {
    file_.name = source_.name();
    for (int n = 1; n <= source_.line_count(); ++n) line(n);
    // Still open after the last line: the error points at the line of the unfinished "test", since
    // there is no later place to name.
    if (open_)
      d_.error(file_.cases.back().line, 1,
               "the test \"" + file_.cases.back().name + "\" has no \"end\"");
    return std::move(file_);
  }

 private:
  // The result is false so that a bool reader can report and give up in one return; other callers
  // ignore it.
  bool fail(const Token& at, std::string message) {
    d_.error(line_, at.column, std::move(message));
    return false;
  }
  // For something missing at the end of a line: the column is the one just past the last token, so
  // after an "=" in column 8 it is 9. There must be a token, which holds because line() returns
  // early on an empty line.
  bool fail_at_end(std::string message) {
    const Token& last = t_->back();
    d_.error(line_, last.column + static_cast<int>(last.text.size()), std::move(message));
    return false;
  }
  bool more() const { return i_ < t_->size(); }
  // Valid only while more() holds; the index is not checked.
  const Token& at() const { return (*t_)[i_]; }

  void line(int n) {
    line_ = n;
    // t_ points into this local, so the cursor and the fail functions are good only until line()
    // returns. parse() reports a missing "end" through d_ for that reason.
    const TokenLine tl = tokenize(source_.line(n));
    t_ = &tl.tokens;
    i_ = 0;
    if (tl.tokens.empty()) return;
    // One bad token drops the whole line before its first word takes effect, so an "end" line that
    // has one leaves the case open.
    for (const Token& token : tl.tokens) {
      if (token.kind == token_kind::bad) {
        fail(token, "unexpected \"" + escaped(token.text) + "\"");
        return;
      }
    }
    const Token& head = tl.tokens[0];
    i_ = 1;
    if (head.is("isa")) {
      if (open_ || !file_.cases.empty()) {
        fail(head, "\"isa\" comes before the first test");
      } else if (!more() || at().kind != token_kind::string || tl.tokens.size() != 2) {
        fail(head, "\"isa\" takes the name of a microcode source in quotes");
      } else {
        // The token's text still has its quotes: for "isa.mc" it is 8 characters long, and
        // substr(1, 6) leaves the name.
        file_.isa = std::string(at().text.substr(1, at().text.size() - 2));
        file_.isa_line = n;
      }
      return;
    }
    if (head.is("test")) {
      // The second "test" line is dropped and the earlier case stays open, so the lines that
      // follow still go to that case.
      if (open_) {
        fail(head, "a test begins before the test \"" + file_.cases.back().name +
                       "\" ends: \"end\" is missing");
        return;
      }
      if (!more() || at().kind != token_kind::string || tl.tokens.size() != 2) {
        fail(head, "\"test\" takes the name of the case in quotes");
        return;
      }
      constexpr std::size_t max_cases = 10000;
      // Equality is enough because cases grow by one. open_ stays false here, so the lines of the
      // refused case are then reported as outside a test.
      if (file_.cases.size() == max_cases) {
        fail(head, "more than 10000 cases in one file");
        return;
      }
      test_case c;
      c.name = std::string(at().text.substr(1, at().text.size() - 2));
      c.line = n;
      file_.cases.push_back(std::move(c));
      open_ = true;
      points_written_ = expects_ = false;
      return;
    }
    if (!open_) {
      fail(head,
           "\"" + std::string(head.text) + "\" outside a test: a case begins with test \"NAME\"");
      return;
    }
    // An open case is the last one, and nothing below adds to the vector, so the reference holds
    // for the rest of the line.
    test_case& c = file_.cases.back();
    if (head.is("end")) {
      // Extra words are reported but the case closes all the same; otherwise the next "test" would
      // be blamed too.
      if (more()) fail(at(), "\"end\" stands alone");
      open_ = false;
      // Points for a case that checks nothing would be points for any microprogram at all.
      if (points_written_ && !expects_ && !c.skip && !c.todo) {
        d_.error(c.line, 1,
                 "the case \"" + c.name +
                     "\" is worth points but expects nothing: give it an "
                     "\"expect\" line");
      }
    } else if (head.is("set")) {
      assignments(c.set, false);
    } else if (head.is("program") || head.is("records")) {
      // The text is cut from the raw line, not rebuilt from tokens, so its spacing survives.
      // Columns count from 1 and offsets from 0: with "program" in column 3, from is 2 + 7 = 9,
      // and a comment in column 23 makes to 22.
      const std::string_view text = source_.line(n);
      const std::size_t from = static_cast<std::size_t>(head.column - 1) + head.text.size();
      const std::size_t to =
          tl.comment_column > 0 ? static_cast<std::size_t>(tl.comment_column - 1) : text.size();
      std::string& into = head.is("program") ? c.program : c.records;
      // Each line adds at least a newline, so even a blank program line counts as the choice of
      // mnemonics.
      if ((head.is("program") ? c.records : c.program).size() > 0) {
        fail(head, "a case has its program in mnemonics or in records, not both");
        return;
      }
      // One place for each line added to the text, in the same order, so the index of a line finds
      // its place. Both kinds can share the list because a case has only one of them.
      c.program_places.push_back({n, static_cast<int>(from) + 1});
      into += std::string(text.substr(from, to - from)) + "\n";
    } else if (head.is("run")) {
      run(c);
    } else if (head.is("limit")) {
      std::optional<std::int64_t> v = number();
      // Without a value number() has already reported, so neither branch runs. The error points at
      // the surplus token if there is one, else at the keyword.
      if (v && (*v < 1 || more())) {
        fail(more() ? at() : head, "\"limit\" takes a number of microsteps, at least 1");
      } else if (v) {
        c.limit = *v;
      }
    } else if (head.is("expect")) {
      // Set before the line is read, so a faulty "expect" does not also bring the error about
      // points without expectations.
      expects_ = true;
      expect(c);
    } else if (head.is("points")) {
      std::optional<std::int64_t> v = number();
      if (v && (*v < 0 || *v > 1000 || more())) {
        fail(more() ? at() : head, "\"points\" takes a number of points, 0..1000");
      } else if (v) {
        c.points = static_cast<int>(*v);
        // The last points line decides: "points 0" clears what an earlier one set.
        points_written_ = c.points > 0;
      }
    } else if (head.is("hidden")) {
      if (more()) fail(at(), "\"hidden\" stands alone");
      c.hidden = true;
    } else if (head.is("skip") || head.is("todo")) {
      if (!more() || at().kind != token_kind::string || tl.tokens.size() != 2) {
        fail(head, "\"" + std::string(head.text) + "\" takes the reason in quotes");
        return;
      }
      if (c.skip || c.todo) {
        fail(head, "a case is skipped or to do once");
        return;
      }
      (head.is("skip") ? c.skip : c.todo) = std::string(at().text.substr(1, at().text.size() - 2));
    } else {
      fail(head, "unknown line \"" + std::string(head.text) + "\"" +
                     did_you_mean(head.text, {"set", "program", "records", "run", "limit", "expect",
                                              "skip", "todo", "points", "hidden", "end"}) +
                     ": a case has set, program, records, run, limit, expect, skip, todo, points, "
                     "hidden and end");
    }
  }

  // A number: optional sign, decimal, hex or a character, within 64 bits.
  std::optional<std::int64_t> number() {
    // Reports its own errors, so a caller that gets nothing just returns. The sign is a token of
    // its own and is passed before the digits are looked for.
    bool negative = false;
    if (more() && (at().is("-") || at().is("+"))) {
      negative = at().is("-");
      ++i_;
    }
    if (!more()) {
      fail_at_end("a number is missing");
      return std::nullopt;
    }
    const Token& t = at();
    // The magnitude stops at 48 bits, so neither the cast to a signed 64-bit number nor the
    // negation can overflow.
    if ((t.kind != token_kind::number && t.kind != token_kind::character) || t.too_large ||
        t.value > 0xFFFFFFFFFFFFull) {
      fail(t, "expected a number, not \"" + std::string(t.text) + "\"");
      return std::nullopt;
    }
    ++i_;
    const std::int64_t v = static_cast<std::int64_t>(t.value);
    return negative ? -v : v;
  }

  // A machine word: -2147483648..4294967295 (written past INT32_MAX, a bit pattern).
  std::optional<word> machine_word() {
    const Token& first = at();
    std::optional<std::int64_t> v = number();
    if (!v) return std::nullopt;
    if (*v < INT32_MIN || *v > 0xFFFFFFFFll) {
      fail(first, "the value is beyond 32 bits");
      return std::nullopt;
    }
    // Going through 32 unsigned bits makes both spellings of a pattern meet: -1 and 4294967295
    // both become 0xFFFFFFFF.
    return static_cast<word>(static_cast<std::uint32_t>(*v));
  }

  // Reads a register or place, or M[ADDR]. for_expect changes only the wording of the error and
  // the words suggested, not what is accepted.
  std::optional<state_name> name(bool for_expect) {
    if (!more()) {
      fail_at_end("a name is missing");
      return std::nullopt;
    }
    const Token& t = at();
    const std::string_view s = t.text;
    ++i_;
    if (std::optional<state_name> n = register_or_place(s)) return n;
    // An "M" with no "[" after it falls through to the unknown name error below.
    if (s == "M" && more() && at().is("[")) {
      ++i_;
      const Token& address = at();
      std::optional<std::int64_t> a = number();
      if (!a) return std::nullopt;
      if (*a < 0 || *a >= memory_words) {
        fail(address, "address " + std::to_string(*a) + " is outside memory 0..1023");
        return std::nullopt;
      }
      if (!more() || !at().is("]")) {
        fail(more() ? at() : address, "expected \"]\"");
        return std::nullopt;
      }
      ++i_;
      return state_name{state_name::memory, static_cast<int>(*a)};
    }
    std::vector<std::string_view> known = state_name_words();
    if (for_expect) known.insert(known.end(), {"clocks", "instructions", "unchanged", "output"});
    fail(t, "\"" + std::string(s) + "\" is not " +
                (for_expect ? "a name to check" : "a name to set") + ": " + state_names_list(", ") +
                did_you_mean(s, known));
    return std::nullopt;
  }

  // One NAME = VALUE.
  bool assignment(std::vector<state_value>& out, bool for_expect) {
    std::optional<state_name> n = name(for_expect);
    if (!n) return false;
    if (!more() || !at().is("="))
      return more() ? fail(at(), "expected \"=\"") : fail_at_end("expected \"=\"");
    ++i_;
    const Token& first = at();
    std::optional<word> v = machine_word();
    if (!v) return false;
    // Names with a most() hold less than a word: where it is 1, both 2 and -1 are refused. The
    // others take any machine word.
    if (const std::optional<word> most = n->most(); most && (*v < 0 || *v > *most)) {
      return fail(first, n->text() + (*most == 1                  ? " is 0 or 1"
                                      : n->kind == state_name::rx ? " is a register 0..7"
                                                                  : " is a microaddress 0..35"));
    }
    out.push_back({*n, *v});
    return true;
  }

  // NAME = VALUE, ...
  void assignments(std::vector<state_value>& out, bool for_expect) {
    do {
      if (!assignment(out, for_expect)) return;
    } while (more() && at().is(",") && ++i_);
    if (more()) fail(at(), "expected \",\" or the end of the line");
  }

  void run(test_case& c) {
    if (more() && at().is("to")) {
      ++i_;
      if (more() && at().is("end")) {
        ++i_;
        c.until = run_until::end;
      } else if (more() && at().is("row")) {
        ++i_;
        // With nothing after "row" this falls back to the word itself, to keep the reference
        // valid; number() then reports the gap.
        const Token& first = more() ? at() : (*t_)[i_ - 1];
        std::optional<std::int64_t> row = number();
        if (!row) return;
        if (*row < 0 || *row >= control_store_rows) {
          fail(first, "a row is 0..33");
          return;
        }
        c.until = run_until::row;
        // count holds the row number here, not a number of steps.
        c.count = *row;
      } else {
        more() ? fail(at(), "expected \"end\" or \"row N\"")
               : fail_at_end("expected \"end\" or \"row N\"");
        return;
      }
    } else {
      std::optional<std::int64_t> n = number();
      if (!n) return;
      if (*n < 0) {
        // Token 1 is the first after "run": the minus sign, as only a signed number gets here.
        fail((*t_)[1], "a count is 0 or more");
        return;
      }
      c.count = *n;
      if (more() && (at().is("instruction") || at().is("instructions"))) {
        c.until = run_until::instructions;
      } else if (more() && (at().is("microstep") || at().is("microsteps"))) {
        c.until = run_until::microsteps;
      } else {
        more() ? fail(at(), "expected \"instructions\" or \"microsteps\"")
               : fail_at_end("expected \"instructions\" or \"microsteps\"");
        return;
      }
      ++i_;
    }
    if (more()) fail(at(), "expected the end of the line");
  }

  // A single number is a range of itself: "5" gives 5..5, "1..2" gives 1..2.
  std::optional<count_range> range() {
    std::optional<std::int64_t> least = number();
    if (!least) return std::nullopt;
    std::int64_t most = *least;
    if (more() && at().is("..")) {
      ++i_;
      std::optional<std::int64_t> m = number();
      if (!m) return std::nullopt;
      most = *m;
    }
    return count_range{*least, most};
  }

  void expect(test_case& c) {
    if (!more()) {
      fail_at_end("\"expect\" needs what to check");
      return;
    }
    const Token& what = at();
    if (what.is("unchanged")) {
      ++i_;
      // Alone, the word covers whatever no expect names; with names after it, only those are added
      // to the list.
      if (!more()) {
        c.others_unchanged = true;
        return;
      }
      do {
        std::optional<state_name> n = name(true);
        if (!n) return;
        c.unchanged.push_back(*n);
      } while (more() && at().is(",") && ++i_);
      if (more()) fail(at(), "expected \",\" or the end of the line");
      return;
    }
    if (what.is("output")) {
      ++i_;
      if (!more() || at().kind != token_kind::string) {
        more() ? fail(at(), "expected a printed line in quotes")
               : fail_at_end("expected a printed line in quotes");
        return;
      }
      // Each output line appends, so the order of the lines in the case is the order expected.
      c.output.push_back(std::string(at().text.substr(1, at().text.size() - 2)));
      c.check_output = true;
      ++i_;
      if (more()) fail(at(), "expected the end of the line");
      return;
    }
    // Counts and the end of the run may come among the values: clocks = 5, end = stop.
    do {
      // Looks one token ahead for "=" before taking the word as a count; without it the word goes
      // to assignment(), which reports it as an unknown name.
      if (more() && (at().is("clocks") || at().is("instructions")) && i_ + 1 < t_->size() &&
          (*t_)[i_ + 1].is("=")) {
        const bool clocks = at().is("clocks");
        i_ += 2;
        std::optional<count_range> r = range();
        if (!r) return;
        (clocks ? c.clocks : c.instructions) = r;
      } else if (more() && at().is("end") && i_ + 1 < t_->size() && (*t_)[i_ + 1].is("=")) {
        i_ += 2;
        if (more() && (at().is("stop") || at().is("undef") || at().is("done"))) {
          c.ending = at().is("stop")    ? run_ending::stop
                     : at().is("undef") ? run_ending::undef
                                        : run_ending::done;
          ++i_;
        } else {
          more() ? fail(at(), "the end of a run is stop, undef or done")
                 : fail_at_end("the end of a run is stop, undef or done");
          return;
        }
      } else if (!assignment(c.expect, true)) {
        return;
      }
    } while (more() && at().is(",") && ++i_);
    if (more()) fail(at(), "expected \",\" or the end of the line");
  }

  const Source& source_;
  Diagnostics& d_;
  test_file file_;
  bool open_ = false;
  bool points_written_ = false, expects_ = false;  // of the case that is open
  int line_ = 0;
  // Null until line() first sets it; the readers run only from there.
  const std::vector<Token>* t_ = nullptr;
  std::size_t i_ = 0;
};

}  // namespace

test_file parse_test_file(const Source& source, Diagnostics& diagnostics) {
  return TestFileParser(source, diagnostics).parse();
}

}  // namespace mpsim
