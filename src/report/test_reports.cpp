/*
 * Turns the grid of results, indexed by microprogram and then by case, into text for other tools.
 * json_report writes a line for each pair, whatever its outcome, while github_report collects
 * annotations for failures and errors and has them formatted together at the end. Both take the
 * status from outcome_of, so they agree on what failed.
 */
#include "report/test_reports.hpp"

#include "report/annotations.hpp"
#include "report/json_writer.hpp"

namespace mpsim {

std::string json_report(const test_grid& g) {
  std::string out;
  for (std::size_t m = 0; m < g.microprograms.size(); ++m) {
    for (std::size_t c = 0; c < g.cases.size(); ++c) {
      const auto& [file, tc] = g.cases[c];
      const case_result& r = g.results[m][c];
      json_writer j;
      j.begin_object()
          .member("version", 1)
          .member("file", file->name)
          .member("line", tc->line)
          .member("name", tc->name)
          .member("microprogram", g.microprograms[m].name)
          .member("status", outcome_name(outcome_of(*tc, r)));
      // Two passes over the same mismatches give two objects with the same keys, so a reader can
      // compare them key by key. A mismatch with no expected text is left out of both and appears
      // under messages alone.
      for (const bool expected : {true, false}) {
        j.key(expected ? "expected" : "actual").begin_object();
        for (const mismatch& x : r.mismatches) {
          if (!x.expected.empty()) j.member(x.what, expected ? x.expected : x.got);
        }
        j.end_object();
      }
      j.member("clocks", r.clocks).member("ending", r.ending);
      if (const std::optional<departure>& d = r.departs) {
        j.key("departs").begin_object().member("instruction", d->instruction).member("pc", d->pc);
        // A negative row means that no row is known for the departure; the clock is then left out
        // with it.
        if (d->row >= 0) j.member("row", d->row).member("clock", d->clock);
        j.member("name", d->name).member("got", d->got).member("reference", d->reference);
        j.end_object();
      }
      j.key("messages").begin_array();
      // The error comes before the mismatches, as it does in the annotations.
      if (r.error) j.value(*r.error);
      for (const mismatch& x : r.mismatches) j.value(x.text());
      j.end_array().end_object();
      // Line ends inside strings are escaped by the writer, so this is the one line end of the
      // object.
      out += j.text() + "\n";
    }
  }
  return out;
}

std::string github_report(const test_grid& g) {
  std::vector<annotation> all;
  for (std::size_t m = 0; m < g.microprograms.size(); ++m) {
    for (std::size_t c = 0; c < g.cases.size(); ++c) {
      const auto& [file, tc] = g.cases[c];
      const case_result& r = g.results[m][c];
      const outcome o = outcome_of(*tc, r);
      if (o != outcome::failed && o != outcome::error) continue;
      // Annotations show on a student's pull request: a hidden case gives neither its name,
      // nor its place, nor what it expects.
      if (tc->hidden) {
        all.push_back({file->name, 0, 0, rule_id::assemble_error, finding_level::error,
                       g.microprograms[m].name + ": a hidden case", "a hidden case failed"});
        continue;
      }
      std::string text = r.error ? *r.error + "\n" : "";
      // Each part ends its own line, so the ending added below stands on the last one.
      for (const mismatch& x : r.mismatches) text += x.text() + "\n";
      all.push_back({file->name, tc->line, 0, rule_id::assemble_error, finding_level::error,
                     g.microprograms[m].name + ": " + tc->name, text + r.ending});
    }
  }
  return github_annotations(all);
}

}  // namespace mpsim
