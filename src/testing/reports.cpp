/*
 * Turns a finished grid of results into text: a report for people, TAP, JUnit XML, lcov records
 * and a coverage summary. Each function walks the microprograms and, within them, the cases or
 * rows; results[m][c] belongs to microprogram m and case c, so both indices must keep the order of
 * the grid's own lists. Cases are classed by outcome_of, except in TAP, which has its own rule for
 * ok. The two coverage reports first add up the counts of all cases of a microprogram. Nothing
 * here changes the grid or writes a file.
 */
#include "testing/reports.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

namespace mpsim {

namespace {

// The length of the UTF-8 sequence at `s[i]` that XML 1.0 can carry (a character of #x9, #xA,
// #xD, #x20-#xD7FF, #xE000-#xFFFD or #x10000-#x10FFFF, shortest form), or 0.
std::size_t xml_character(const std::string& s, std::size_t i) {
  // Where char is signed, a byte from 0x80 up would be negative and fail the range tests below,
  // hence the cast.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  if (b < 0x80) return b >= 0x20 || b == '\t' || b == '\n' || b == '\r' ? 1 : 0;
  // The lead byte gives the length. 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could
  // only begin an overlong form, so they give 0; that is why a length of 2 needs no further test
  // for the shortest form.
  const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
  if (n == 0 || b > 0xF4 || i + n > s.size()) return 0;
  // The shift leaves the payload bits of the lead byte, and each further byte adds six: E2 82 AC
  // gives 2, then 0x82, then 0x20AC.
  std::uint32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = c << 6 | (byte(i + k) & 0x3F);
  }
  const bool shortest = n == 2 || (n == 3 && c >= 0x800) || (n == 4 && c >= 0x10000);
  const bool allowed =
      (c < 0xD800 || (c >= 0xE000 && c <= 0xFFFD)) || (c >= 0x10000 && c <= 0x10FFFF);
  return shortest && allowed ? n : 0;
}

// Text for an attribute or an element of the JUnit report: what XML 1.0 cannot carry (bytes
// that are not UTF-8, a surrogate, U+FFFE, a control character) is written as U+FFFD, and
// `replaced` says so.
std::string xml(const std::string& s, bool& replaced) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = xml_character(s, i);
    // One byte is skipped, not a whole sequence, so that a valid character after a broken one
    // survives: E2 82 followed by '<' gives two U+FFFD and then "&lt;".
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      replaced = true;
      ++i;
      continue;
    }
    // A lead byte of a longer sequence matches no case and is copied with all its n bytes. The
    // apostrophe needs no escape because the attributes are written in double quotes.
    switch (s[i]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.append(s, i, n);
    }
    i += n;
  }
  return out;
}

// A TAP description or directive: '#' would begin a directive, and '\\' escapes.
std::string tap_escaped(const std::string& s) {
  // A line feed becomes a space, since it would end the test line and leave the rest to be read as
  // a line of its own.
  std::string out;
  for (char c : s) {
    if (c == '#' || c == '\\') out += '\\';
    out += c == '\n' ? ' ' : c;
  }
  return out;
}

// A YAML double-quoted scalar.
std::string yaml_quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // As a signed char, a UTF-8 byte would be below 32 and be written as a control character.
    // Unsigned, it is copied as it is, while byte 27 becomes \x1b.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 32 || u == 127) {
      static constexpr char hex[] = "0123456789abcdef";
      out += std::string("\\x") + hex[u >> 4] + hex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string seconds_text(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", s);
  return text;
}

}  // namespace

// Names at most three microprograms: two give "a and b", three "a, b and c", and five "a, b, c and
// 2 more".
std::string tested_line(const test_grid& g) {
  const std::size_t n = g.microprograms.size();
  std::string names;
  for (std::size_t m = 0; m < n && m < 3; ++m) {
    names += (m == 0 ? "" : m + 1 == n ? " and " : ", ") + g.microprograms[m].name;
  }
  if (n > 3) names += " and " + std::to_string(n - 3) + " more";
  return std::string(n == 1 ? "microprogram" : "microprograms") + " tested: " + names +
         (g.chosen_by.empty() ? "" : " (" + g.chosen_by + ")");
}

std::string case_place(const test_grid& g, std::size_t c) {
  return g.cases[c].first->name + ":" + std::to_string(g.cases[c].second->line);
}

const char* outcome_name(outcome o) {
  // Indexed by the value of the outcome, so the order must be that of the enum; the table of heads
  // in human_report depends on it too.
  static constexpr const char* names[] = {"passed", "failed", "error", "skipped", "todo"};
  return names[static_cast<int>(o)];
}

outcome outcome_of(const test_case& c, const case_result& r) {
  if (r.skipped) return outcome::skipped;
  if (r.passed) return outcome::passed;
  if (c.todo) return outcome::todo;
  return r.error ? outcome::error : outcome::failed;
}

int test_grid::count(outcome o) const {
  int n = 0;
  for (const auto& row : results) {
    // The comparison adds 1 or 0. Each call walks the whole grid again.
    for (std::size_t c = 0; c < row.size(); ++c) n += outcome_of(*cases[c].second, row[c]) == o;
  }
  return n;
}

// Lists just the cases that failed, could not run or are to do; passed and skipped ones appear in
// the closing counts alone.
std::string human_report(const test_grid& g) {
  std::string out = tested_line(g) + "\n";
  for (std::size_t m = 0; m < g.microprograms.size(); ++m) {
    // A submission that cannot run is said once, not once a case.
    if (const auto& error = g.microprograms[m].error) {
      out += *error + ": none of its " + std::to_string(g.cases.size()) + " cases ran\n";
      continue;
    }
    for (std::size_t c = 0; c < g.cases.size(); ++c) {
      const case_result& r = g.results[m][c];
      const test_case& tc = *g.cases[c].second;
      const outcome o = outcome_of(tc, r);
      if (o == outcome::passed || o == outcome::skipped) continue;
      // FILE:LINE: first, as compilers write it, so that editors jump to the case.
      static constexpr const char* heads[] = {"", "FAIL", "ERROR", "", "TODO"};
      out += case_place(g, c) + ": " + heads[static_cast<int>(o)] + " " + g.microprograms[m].name +
             ": " + tc.name + (o == outcome::todo ? " (to do: " + *tc.todo + ")" : "") + "\n";
      // An error, mismatches and a departure are each printed where present, and the ending closes
      // every listed case.
      if (r.error) out += "  " + *r.error + "\n";
      for (const mismatch& x : r.mismatches) out += "  " + x.text() + "\n";
      if (r.departs) out += "  " + r.departs->text() + "\n";
      out += "  " + r.ending + "\n";
    }
  }
  return out + counts_line(g);
}

// Passed and failed are given even at 0, the others only when there are some: "12 passed, 0
// failed, 1 skipped".
std::string counts_line(const test_grid& g) {
  std::string out = std::to_string(g.count(outcome::passed)) + " passed, " +
                    std::to_string(g.count(outcome::failed)) + " failed";
  for (const auto& [o, name] : {std::pair{outcome::error, "could not run"},
                                {outcome::skipped, "skipped"},
                                {outcome::todo, "to do"}}) {
    if (g.count(o) > 0) out += ", " + std::to_string(g.count(o)) + " " + name;
  }
  return out + "\n";
}

// The plan line promises a number of tests up front, so every pair of microprogram and case must
// give one test line, even where the microprogram could not run. With two microprograms and three
// cases the plan is 1..6, and the second one's first case is number 4.
std::string tap_report(const test_grid& g) {
  std::string out = "TAP version 13\n1.." +
                    std::to_string(g.microprograms.size() * g.cases.size()) + "\n# " +
                    tested_line(g) + "\n";
  int n = 0;
  for (std::size_t m = 0; m < g.microprograms.size(); ++m) {
    for (std::size_t c = 0; c < g.cases.size(); ++c) {
      const case_result& r = g.results[m][c];
      const test_case& tc = *g.cases[c].second;
      const bool ok = r.passed || r.skipped;
      out += std::string(ok ? "ok " : "not ok ") + std::to_string(++n) + " - " +
             tap_escaped(g.microprograms[m].name + ": " + tc.name + " (" + case_place(g, c) + ")");
      if (tc.skip) out += " # SKIP " + tap_escaped(*tc.skip);
      if (tc.todo) out += " # TODO " + tap_escaped(*tc.todo);
      out += "\n";
      if (ok) continue;
      // The diagnostics: a YAML mapping, every scalar quoted.
      out += "  ---\n  at: " + yaml_quoted(case_place(g, c)) + "\n";
      if (r.error) out += "  error: " + yaml_quoted(*r.error) + "\n";
      std::vector<std::string> keys;
      std::string expected, got, message;
      for (const mismatch& x : r.mismatches) {
        // A mismatch without an expected value has nothing to compare, so it goes into the
        // message, joined to others by "; ".
        if (x.expected.empty()) {
          message += (message.empty() ? "" : "; ") + x.what;
          continue;
        }
        // Keys of a YAML mapping must be unique, so a second mismatch on the same thing gets "
        // (again)" and a third gets it twice. The same key goes into both mappings, which lets a
        // reader pair expected with got.
        std::string key = x.what;
        while (std::find(keys.begin(), keys.end(), key) != keys.end()) key += " (again)";
        keys.push_back(key);
        expected += "    " + yaml_quoted(key) + ": " + yaml_quoted(x.expected) + "\n";
        got += "    " + yaml_quoted(key) + ": " + yaml_quoted(x.got) + "\n";
      }
      if (!message.empty()) out += "  message: " + yaml_quoted(message) + "\n";
      if (!keys.empty()) out += "  expected:\n" + expected + "  got:\n" + got;
      out += "  ending: " + yaml_quoted(r.ending) + "\n  ...\n";
    }
  }
  return out;
}

// Builds the cases first and the headers after them, because a header carries counts and times
// known only once its cases are done. All text from the grid goes through escape, which shares one
// flag, so that a single replaced character anywhere is noticed at the end.
std::string junit_report(const test_grid& g, const std::string& timestamp) {
  bool replaced = false;
  auto escape = [&](const std::string& s) { return xml(s, replaced); };
  // A suite per microprogram and test file; counts and times added up from the cases.
  struct suite {
    std::size_t m = 0;
    const test_file* file = nullptr;
    int tests = 0, failures = 0, errors = 0, skipped = 0;
    double seconds = 0;
    std::string cases;
  };
  std::vector<suite> suites;
  int tests = 0, failures = 0, errors = 0;
  double seconds = 0;
  for (std::size_t m = 0; m < g.microprograms.size(); ++m) {
    for (std::size_t c = 0; c < g.cases.size(); ++c) {
      const auto& [file, tc] = g.cases[c];
      // A new suite begins when the microprogram or file differs from the previous case's. The
      // cases of a file must therefore stand together in the grid, or the file would get several
      // suites of the same name.
      if (suites.empty() || suites.back().m != m || suites.back().file != file) {
        suites.emplace_back();
        suites.back().m = m;
        suites.back().file = file;
      }
      suite& s = suites.back();
      const case_result& r = g.results[m][c];
      const outcome o = outcome_of(*tc, r);
      ++s.tests, ++tests;
      s.failures += o == outcome::failed, failures += o == outcome::failed;
      s.errors += o == outcome::error, errors += o == outcome::error;
      // JUnit has no outcome for work still to do, so such a case is counted and written as
      // skipped, in step with the element chosen below.
      s.skipped += o == outcome::skipped || o == outcome::todo;
      s.seconds += r.seconds, seconds += r.seconds;
      s.cases += "    <testcase name=\"" + escape(tc->name) + "\" classname=\"" +
                 escape(g.microprograms[m].name) + "\" time=\"" + seconds_text(r.seconds) + "\"";
      if (o == outcome::passed) {
        s.cases += "/>\n";
        continue;
      }
      // The case's place opens the message and the text: the schema has no attribute for it.
      std::string text = case_place(g, c) + ": " + tc->name + "\n";
      if (r.error) text += *r.error + "\n";
      for (const mismatch& x : r.mismatches) text += x.text() + "\n";
      text += r.ending;
      // The message attribute takes one reason: the error if there is one, else the first
      // mismatch, else how the run ended. The element's text holds them all.
      const std::string first = r.error                ? *r.error
                                : r.mismatches.empty() ? r.ending
                                                       : r.mismatches.front().text();
      s.cases += ">\n      ";
      // The skip reason is dereferenced here, so a result marked skipped must belong to a case
      // that has one.
      if (o == outcome::skipped) {
        s.cases += "<skipped message=\"" + escape(case_place(g, c) + ": " + *tc->skip) + "\"/>";
      } else if (o == outcome::todo) {
        s.cases +=
            "<skipped message=\"" + escape(case_place(g, c) + ": to do: " + *tc->todo) + "\"/>";
      } else {
        // An error element is for a case that could not run, a failure element for one that ran
        // and gave a wrong result.
        const char* kind = o == outcome::error ? "error" : "failure";
        s.cases += std::string("<") + kind + " message=\"" +
                   escape(case_place(g, c) + ": " + first) + "\" type=\"" +
                   (o == outcome::error ? "not run" : "mismatch") + "\">" + escape(text) + "</" +
                   kind + ">";
      }
      s.cases += "\n    </testcase>\n";
    }
  }
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"mpsim-test\" tests=\"" +
      std::to_string(tests) + "\" failures=\"" + std::to_string(failures) + "\" errors=\"" +
      std::to_string(errors) + "\" time=\"" + seconds_text(seconds) + "\">\n";
  for (const suite& s : suites) {
    // s.cases was escaped piece by piece as it was built and goes in as it is; a second pass would
    // turn its tags into text.
    out += "  <testsuite name=\"" + escape(g.microprograms[s.m].name + ": " + s.file->name) +
           "\" tests=\"" + std::to_string(s.tests) + "\" failures=\"" + std::to_string(s.failures) +
           "\" errors=\"" + std::to_string(s.errors) + "\" skipped=\"" + std::to_string(s.skipped) +
           "\" time=\"" + seconds_text(s.seconds) + "\" timestamp=\"" + escape(timestamp) +
           "\" file=\"" + escape(s.file->name) + "\">\n" + s.cases + "  </testsuite>\n";
  }
  if (replaced) {  // once, after the declaration
    // An XML declaration must be the very first thing in the document, so the note goes in after
    // the first line feed.
    out.insert(out.find('\n') + 1,
               "<!-- names that XML cannot carry are written with U+FFFD in their place -->\n");
  }
  return out + "</testsuites>\n";
}

namespace {

// The counts of every case of microprogram `m`, added up.
coverage covered_by_all(const test_grid& g, std::size_t m) {
  coverage all;
  // Sized before anything is added, so that every row can be indexed and reads 0 even when there
  // are no results.
  for (auto* counts : {&all.runs, &all.jumped, &all.went_on}) counts->assign(control_store_rows, 0);
  for (const case_result& r : g.results[m]) all.add(r.covered);
  return all;
}

}  // namespace

std::string lcov_report(const test_grid& g) {
  // A record per microprogram: each row's line and how often it ran, and for a conditional
  // jump two branches, taken and not taken ("-" where the row never ran).
  std::string out;
  for (std::size_t m = 0; m < g.microprograms.size(); ++m) {
    const microprogram_under_test& micro = g.microprograms[m];
    if (micro.error) continue;
    const coverage all = covered_by_all(g, m);
    // Bit r is set when row r jumps on a condition.
    const std::uint64_t branches = conditional_rows(micro);
    // By line, in the order of the file; a line that holds more than one row (the count line
    // of a short control store file) counts them together.
    struct counts {
      std::uint64_t runs = 0, jumped = 0, went_on = 0;
      bool branch = false;
    };
    std::map<std::int64_t, counts> by_line;
    for (int row = 0; row < control_store_rows; ++row) {
      const std::size_t r = static_cast<std::size_t>(row);
      // An empty row has nothing to cover, and a row without a source line has no place in a
      // format that counts by line.
      if (mask_of(micro.ms[row]) == 0 || micro.line_of_row[row] <= 0) continue;
      counts& c = by_line[micro.line_of_row[row]];
      c.runs += all.runs[r], c.jumped += all.jumped[r], c.went_on += all.went_on[r];
      c.branch = c.branch || (branches >> row & 1);
    }
    std::string lines, jumps;
    int found = 0, hit = 0, branches_found = 0, branches_hit = 0;
    for (const auto& [line, c] : by_line) {
      lines += "DA:" + std::to_string(line) + "," + std::to_string(c.runs) + "\n";
      ++found, hit += c.runs > 0;
      if (!c.branch) continue;
      for (const auto& [branch, taken] : {std::pair{0, c.jumped}, {1, c.went_on}}) {
        jumps += "BRDA:" + std::to_string(line) + ",0," + std::to_string(branch) + "," +
                 (c.runs > 0 ? std::to_string(taken) : "-") + "\n";
        ++branches_found, branches_hit += taken > 0;
      }
    }
    out += "TN:\nSF:" + micro.name + "\n" + lines + jumps +
           "BRF:" + std::to_string(branches_found) + "\nBRH:" + std::to_string(branches_hit) +
           "\nLF:" + std::to_string(found) + "\nLH:" + std::to_string(hit) + "\nend_of_record\n";
  }
  return out;
}

// Counts by row where lcov_report counts by line: rows that share a line count apart, and a row
// without a line is included, named by its number alone.
std::string coverage_report(const test_grid& g) {
  std::string out;
  for (std::size_t m = 0; m < g.microprograms.size(); ++m) {
    const microprogram_under_test& micro = g.microprograms[m];
    if (micro.error) continue;
    const coverage all = covered_by_all(g, m);
    const std::uint64_t branches = conditional_rows(micro);
    int rows = 0, run = 0, ways = 0, both = 0;
    std::string untested;
    for (int row = 0; row < control_store_rows; ++row) {
      if (mask_of(micro.ms[row]) == 0) continue;
      ++rows;
      const std::string where =
          "row " + std::to_string(row) +
          (micro.line_of_row[row] > 0 ? " (line " + std::to_string(micro.line_of_row[row]) + ")"
                                      : "");
      const std::size_t r = static_cast<std::size_t>(row);
      if (all.runs[r] > 0) {
        ++run;
      } else {
        untested += "  " + where + ": no case runs it\n";
      }
      if (branches >> row & 1) {
        ways += 2;
        const bool jumped = all.jumped[r] > 0, went_on = all.went_on[r] > 0;
        // Adds one for each direction seen, so the total is of directions, not of rows that went
        // both ways. With three conditional rows, one seen both ways, one only jumping and one
        // never run, the report says 3 of 6.
        both += jumped + went_on;
        // A row that never ran has its own message already, so its jump is not listed a second
        // time.
        if (all.runs[r] > 0 && !(jumped && went_on)) {
          untested += "  " + where + ": the conditional jump " +
                      (jumped ? "never goes on to the next row" : "is never taken") + "\n";
        }
      }
    }
    out += "coverage of " + micro.name + ": " + std::to_string(run) + " of " +
           std::to_string(rows) + " rows, " + std::to_string(both) + " of " + std::to_string(ways) +
           " jump directions\n" + untested;
  }
  return out;
}

}  // namespace mpsim
