/*
 * Ranks the instructions of a microprogram by how strongly their rows go with failing cases.
 * suspects() counts the failing and passing cases that ran each row, turns the counts into a score
 * per row, and keeps for each instruction the rows that share its best score. The text and JSON
 * reports both call it once per microprogram and leave out those with no suspects.
 */
#include "report/suspects.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "check/flow.hpp"
#include "report/json_writer.hpp"

namespace mpsim {

std::vector<suspect> suspects(const test_grid& grid, std::size_t m) {
  const microprogram_under_test& micro = grid.microprograms[m];
  // How many failing and passing cases ran each row.
  // A failing case that departs from a reference counts only the rows of the instruction it
  // departs in (and the fetch's, where a fetch row or no row set what differs): what it ran
  // after the departure went wrong already.
  const control_flow flow(micro.ms, control_store_rows);
  // The rows reached from row 0, which is where the fetch starts.
  const std::vector<bool> fetch = flow.rows_from(0);
  std::vector<double> failed_in(control_store_rows, 0), passed_in(control_store_rows, 0);
  double failed = 0;
  for (std::size_t c = 0; c < grid.cases.size(); ++c) {
    const case_result& r = grid.results[m][c];
    const outcome o = outcome_of(*grid.cases[c].second, r);
    if ((o != outcome::failed && o != outcome::passed) || r.covered.runs.empty()) continue;
    failed += o == outcome::failed;
    // By default all the rows a case ran count; a failing case with a known departure narrows this
    // below.
    std::vector<bool> counted(control_store_rows, true);
    if (o == outcome::failed && r.departs && slot_of(r.departs->ir) >= 0) {
      const int entry = decode_slots[slot_of(r.departs->ir)].row();
      const int at = r.departs->row;
      const bool in_fetch =
          at < 0 || (at < control_store_rows && fetch[static_cast<std::size_t>(at)]);
      // A decode entry past the control store has no rows of its own, so flow is not asked about
      // it.
      const std::vector<bool> own = entry < control_store_rows
                                        ? flow.rows_from(entry)
                                        : std::vector<bool>(control_store_rows, false);
      for (int row = 0; row < control_store_rows; ++row) {
        const auto i = static_cast<std::size_t>(row);
        // Row 0 belongs to the fetch, though an instruction's rows lead back to it; it counts here
        // just when the fetch is in question too.
        counted[i] = (row > 0 && own[i]) || (in_fetch && fetch[i]);
      }
    }
    for (int row = 0; row < control_store_rows; ++row) {
      const auto i = static_cast<std::size_t>(row);
      // A row counts once per case, however often the case ran it, so the count of failing cases
      // for a row cannot exceed failed.
      if (r.covered.runs[i] == 0 || !counted[i]) continue;
      (o == outcome::failed ? failed_in : passed_in)[i] += 1;
    }
  }
  // Without a failing case there is nothing to rank, and the score below would divide by zero.
  if (failed == 0) return {};
  auto score = [&](int row) {
    const double f = failed_in[static_cast<std::size_t>(row)];
    // With 4 failing cases, a row run by 2 of them and by 2 passing ones scores 2 / sqrt(4 * 4) =
    // 0.5. A row run by no counted case stops at the zero test, before the division.
    return f == 0 ? 0.0 : f / std::sqrt(failed * (f + passed_in[static_cast<std::size_t>(row)]));
  };
  // The rows of each instruction: from its dispatch entry to the return to row 0 (a row that
  // two share is each one's); the fetch's from row 0.
  std::vector<suspect> out;
  auto group = [&](const std::string& name, int entry) {
    const std::vector<bool> rows = flow.rows_from(entry);
    suspect s{name, {}, 0};
    for (int row = 0; row < control_store_rows; ++row) {
      if (!rows[static_cast<std::size_t>(row)] || (entry != 0 && row == 0)) continue;
      const double v = score(row);
      // A better score starts the list afresh, and the next line then adds this row as well as
      // later ones that tie. The margin of 1e-12 lets scores that differ by rounding alone count
      // as equal.
      if (v > s.score + 1e-12) s.rows.clear(), s.score = v;
      if (v > 0 && std::abs(v - s.score) <= 1e-12) s.rows.push_back(row);
    }
    if (s.score > 0) out.push_back(std::move(s));
  };
  group("fetch", 0);
  for (const decode_slot slot : decode_slots) {
    if (slot.is_trap() || flow.empty(slot.row())) continue;
    const std::string name = micro.declared ? mnemonics_of(micro.declared->forms, slot) : "";
    group(name.empty() ? slot_name(slot) : name, slot.row());
  }
  // Being stable, the sort leaves equal scores in the order they were added: the fetch first, then
  // the order of decode_slots.
  std::stable_sort(out.begin(), out.end(),
                   [](const suspect& a, const suspect& b) { return a.score > b.score + 1e-12; });
  return out;
}

std::string suspects_report(const test_grid& grid) {
  std::string out;
  for (std::size_t m = 0; m < grid.microprograms.size(); ++m) {
    const std::vector<suspect> found = suspects(grid, m);
    if (found.empty()) continue;
    out += "suspects in " + grid.microprograms[m].name + ":";
    for (std::size_t i = 0; i < std::min<std::size_t>(found.size(), 3); ++i) {
      const suspect& s = found[i];
      std::string rows;
      for (const int row : s.rows) rows += (rows.empty() ? "" : ", ") + std::to_string(row);
      // A score is at most 1, so two decimals fit with room to spare.
      char score[16];
      std::snprintf(score, sizeof score, "%.2f", s.score);
      out += std::string(i == 0 ? " " : ", ") + s.instruction + " (row" +
             (s.rows.size() == 1 ? " " : "s ") + rows + ") " + score;
    }
    out += "\n";
  }
  return out;
}

std::string suspects_json(const test_grid& grid) {
  std::string out;
  for (std::size_t m = 0; m < grid.microprograms.size(); ++m) {
    const std::vector<suspect> found = suspects(grid, m);
    if (found.empty()) continue;
    // A new writer for each microprogram, since its text only grows; each object thus becomes a
    // line of its own.
    json_writer j;
    j.begin_object().member("version", 1).member("microprogram", grid.microprograms[m].name);
    j.key("suspects").begin_array();
    for (const suspect& s : found) {
      j.begin_object().member("instruction", s.instruction).key("rows").begin_array();
      for (const int row : s.rows) j.value(row);
      j.end_array().member("score", s.score).end_object();
    }
    j.end_array().end_object();
    out += j.text() + "\n";
  }
  return out;
}

}  // namespace mpsim
