#include "testing/reports.hpp"

namespace mpsim {

namespace {

std::string case_title(const test_grid& g, std::size_t c) {
  const auto& [file, tc] = g.cases[c];
  return tc->name + " (" + file->name + ":" + std::to_string(tc->line) + ")";
}

std::string xml(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += static_cast<unsigned char>(c) < 32 && c != '\n' && c != '\t' ? '?' : c;
    }
  }
  return out;
}

std::string csv(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

int test_grid::failed() const {
  int n = 0;
  for (const auto& row : results) {
    for (const case_result& r : row) n += !r.passed;
  }
  return n;
}

int test_grid::passed() const {
  int n = 0;
  for (const auto& row : results) {
    for (const case_result& r : row) n += r.passed;
  }
  return n;
}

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

std::string human_report(const test_grid& g) {
  std::string out = tested_line(g) + "\n";
  for (std::size_t m = 0; m < g.microprograms.size(); ++m) {
    for (std::size_t c = 0; c < g.cases.size(); ++c) {
      const case_result& r = g.results[m][c];
      if (r.passed) continue;
      out += "FAIL " + g.microprograms[m].name + ": " + case_title(g, c) + "\n";
      for (const std::string& mismatch : r.mismatches) out += "  " + mismatch + "\n";
      out += "  " + r.ending + "\n";
    }
  }
  return out + std::to_string(g.passed()) + " passed, " + std::to_string(g.failed()) + " failed\n";
}

std::string tap_report(const test_grid& g) {
  std::string out = "TAP version 13\n1.." +
                    std::to_string(g.microprograms.size() * g.cases.size()) + "\n# " +
                    tested_line(g) + "\n";
  int n = 0;
  for (std::size_t m = 0; m < g.microprograms.size(); ++m) {
    for (std::size_t c = 0; c < g.cases.size(); ++c) {
      const case_result& r = g.results[m][c];
      out += std::string(r.passed ? "ok " : "not ok ") + std::to_string(++n) + " - " +
             g.microprograms[m].name + ": " + case_title(g, c) + "\n";
      if (r.passed) continue;
      out += "  ---\n  mismatches:\n";
      for (const std::string& mismatch : r.mismatches) out += "    - '" + mismatch + "'\n";
      out += "  ending: '" + r.ending + "'\n  ...\n";
    }
  }
  return out;
}

std::string junit_report(const test_grid& g) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites tests=\"" +
                    std::to_string(g.microprograms.size() * g.cases.size()) + "\" failures=\"" +
                    std::to_string(g.failed()) + "\">\n";
  for (std::size_t m = 0; m < g.microprograms.size(); ++m) {
    int failures = 0;
    for (const case_result& r : g.results[m]) failures += !r.passed;
    out += "  <testsuite name=\"" + xml(g.microprograms[m].name) + "\" tests=\"" +
           std::to_string(g.cases.size()) + "\" failures=\"" + std::to_string(failures) + "\">\n";
    for (std::size_t c = 0; c < g.cases.size(); ++c) {
      const case_result& r = g.results[m][c];
      out += "    <testcase classname=\"" + xml(g.cases[c].first->name) + "\" name=\"" +
             xml(g.cases[c].second->name) + "\"";
      if (r.passed) {
        out += "/>\n";
        continue;
      }
      std::string text;
      for (const std::string& mismatch : r.mismatches) text += mismatch + "\n";
      out += ">\n      <failure message=\"" + xml(r.mismatches.front()) + "\">" +
             xml(text + r.ending) + "</failure>\n    </testcase>\n";
    }
    out += "  </testsuite>\n";
  }
  return out + "</testsuites>\n";
}

std::string csv_report(const test_grid& g) {
  std::string out = "microprogram";
  for (std::size_t c = 0; c < g.cases.size(); ++c) out += "," + csv(g.cases[c].second->name);
  out += ",passed,failed\n";
  for (std::size_t m = 0; m < g.microprograms.size(); ++m) {
    out += csv(g.microprograms[m].name);
    int passed = 0;
    for (const case_result& r : g.results[m]) {
      out += r.passed ? ",1" : ",0";
      passed += r.passed;
    }
    out += "," + std::to_string(passed) + "," +
           std::to_string(static_cast<int>(g.cases.size()) - passed) + "\n";
  }
  return out;
}

std::string coverage_report(const test_grid& g) {
  std::string out;
  for (std::size_t m = 0; m < g.microprograms.size(); ++m) {
    const microprogram_under_test& micro = g.microprograms[m];
    if (micro.error) continue;
    coverage all;
    for (const case_result& r : g.results[m]) {
      all.rows |= r.covered.rows;
      all.jumped |= r.covered.jumped;
      all.went_on |= r.covered.went_on;
    }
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
      if (all.rows >> row & 1) {
        ++run;
      } else {
        untested += "  " + where + ": no case runs it\n";
      }
      if (branches >> row & 1) {
        ways += 2;
        const bool jumped = all.jumped >> row & 1, went_on = all.went_on >> row & 1;
        both += jumped + went_on;
        if ((all.rows >> row & 1) && !(jumped && went_on)) {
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
