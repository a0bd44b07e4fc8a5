#include "check/flow.hpp"

#include <algorithm>
#include <functional>
#include <iterator>

#include "control/decode.hpp"
#include "machine/positions.hpp"
#include "machine/row_model.hpp"
#include "microcode/row_rules.hpp"

namespace mpsim {

namespace {

// The rows that decode dispatches to, then the two trap states.
std::vector<int> dispatch_targets() {
  std::vector<int> t;
  for (decode_slot s : decode_slots) t.push_back(s.row());
  t.push_back(undefined_op_state);
  return t;
}

}  // namespace

std::string rows_list(const std::vector<int>& rows) {
  std::string s;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    s += (i == 0 ? "" : i + 1 == rows.size() ? " and " : ", ") + std::to_string(rows[i]);
  }
  return s;
}

control_flow::control_flow(const char (&ms)[control_store_rows][row_positions], int rows_read)
    : rows_read_(rows_read) {
  for (int row = 0; row < control_store_rows; ++row) mask_[row] = mask_of(ms[row]);
  std::vector<int> todo = {0};
  reachable_[0] = true;
  while (!todo.empty()) {
    const int row = todo.back();
    todo.pop_back();
    for (int next : successors(row)) {
      if (next == trap_state) next = 0;  // the print trap goes on at row 0
      if (next < control_store_rows && !reachable_[next]) {
        reachable_[next] = true;
        todo.push_back(next);
      }
    }
  }
}

std::vector<int> control_flow::successors(int row) const {
  const row_model r = model_of(mask_[row]);
  switch (r.next) {
    case action::next_dispatch: return dispatch_targets();
    case action::next_jump: return {r.field};
    case action::next_jump_unless: return {r.field, row + 1};
    default: return {row + 1};
  }
}

// Whether every path into `row` passes a row that asserts a position of `group` (a bus
// source, a register select) after this instruction's microcode began: a path that comes
// from a decode, or through row 0, brings a value from before it.
bool control_flow::latched_on_every_path(int row, position_group group) const {
  if (row == 0) return false;
  std::vector<bool> seen(control_store_rows, false);
  std::vector<int> todo = {row};
  while (!todo.empty()) {
    const int at = todo.back();
    todo.pop_back();
    for (int from = 0; from < control_store_rows; ++from) {
      if (!reachable_[from]) continue;
      const std::vector<int> next = successors(from);
      if (std::find(next.begin(), next.end(), at) == next.end()) continue;
      if (decodes(from) || from == 0) {
        if ((mask_[from] & group_mask(group)) == 0 || decodes(from)) return false;
        continue;
      }
      if ((mask_[from] & group_mask(group)) != 0 || seen[from]) continue;
      seen[from] = true;
      todo.push_back(from);
    }
  }
  return true;
}

std::vector<row_issue> control_flow::issues(bool entries_without_program) const {
  std::vector<row_issue> out;
  if (entries_without_program) {
    for (decode_slot s : decode_slots) {
      if (!s.is_trap() && empty(s.row())) {
        out.push_back({0, rule_id::empty_entry,
                       slot_name(s) + " has no microcode: decode sends it to " +
                           row_that_holds_nothing(s.row(), rows_read_)});
      }
    }
  }
  for (int row = 0; row < control_store_rows; ++row) {
    const position_mask m = mask_[row];
    if (m == 0) continue;
    if ((m & group_mask(position_group::bus_destination)) != 0 &&
        (m & group_mask(position_group::bus_source)) == 0 &&
        !latched_on_every_path(row, position_group::bus_source)) {
      out.push_back({row, rule_id::stale_bus,
                     "the row loads the bus without driving it, and on some path into it nothing "
                     "has driven the bus since the instruction began"});
    }
    const row_model model = model_of(m);
    const bool reads_rx = model.does(action::r_from_bus) || model.does(action::bus_from_r);
    if (reads_rx && (m & group_mask(position_group::register_select)) == 0 &&
        !latched_on_every_path(row, position_group::register_select)) {
      out.push_back({row, rule_id::stale_rx,
                     "R[rx] with no register select in the row, and on some path into it none "
                     "since the instruction began: rx names a register of an earlier instruction"});
    }
    if (!reachable_[row]) {
      out.push_back(
          {row, rule_id::unreachable_row, "no path from row 0 reaches row " + std::to_string(row)});
    }
  }
  loops(out);
  format_fields(out);
  std::stable_sort(out.begin(), out.end(),
                   [](const row_issue& a, const row_issue& b) { return a.row < b.row; });
  return out;
}

// Rows that only instructions of one format reach, reading a field that the format does not
// have. In format B (op 7) the r field is bits 12..10, the top of the xop, so it holds one
// value for each xop, and ads is bits 9..0, the xop's low bit with r1, r2 and low. In format A
// r1, r2 and low are bits of ads.
std::vector<bool> control_flow::rows_from(int start) const {
  std::vector<bool> seen(control_store_rows, false);
  std::vector<int> todo = {start};
  seen[start] = true;
  while (!todo.empty()) {
    const int row = todo.back();
    todo.pop_back();
    if (decodes(row)) continue;
    for (int next : successors(row)) {
      if (next == 0 || next >= control_store_rows || seen[next]) continue;
      seen[next] = true;
      todo.push_back(next);
    }
  }
  return seen;
}

void control_flow::format_fields(std::vector<row_issue>& out) const {
  const std::vector<bool> fetch = rows_from(0);
  std::vector<std::vector<decode_slot>> from(control_store_rows);
  for (decode_slot s : decode_slots) {
    if (s.is_trap() || empty(s.row())) continue;
    const std::vector<bool> rows = rows_from(s.row());
    for (int row = 0; row < control_store_rows; ++row)
      if (rows[row]) from[row].push_back(s);
  }
  for (int row = 0; row < control_store_rows; ++row) {
    const std::vector<decode_slot>& slots = from[row];
    if (fetch[row] || slots.empty()) continue;
    const bool b = std::all_of(slots.begin(), slots.end(), [](decode_slot s) { return s.xop; });
    const bool a = std::none_of(slots.begin(), slots.end(), [](decode_slot s) { return s.xop; });
    const row_model model = model_of(mask_[row]);
    auto says = [&](const std::string& text) { out.push_back({row, rule_id::format_field, text}); };
    // "op 0 and op 2"
    std::string names;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      names += (i == 0 ? "" : i + 1 == slots.size() ? " and " : ", ") + slot_name(slots[i]);
    }
    if (b) {
      // "in xop 6 the r field holds 3, in xop 4 2"
      std::string holds;
      for (std::size_t i = 0; i < slots.size(); ++i) {
        holds += (i == 0 ? "in " + slot_name(slots[i]) + " the r field holds "
                         : ", in " + slot_name(slots[i]) + " ") +
                 std::to_string(slots[i].number >> 1);
      }
      const bool reads_rx = model.does(action::r_from_bus) || model.does(action::bus_from_r);
      const std::string value =
          slots.size() == 1 ? std::to_string(slots[0].number >> 1) : "that value";
      if (model.does(action::select_r)) {
        says(holds + " (the top bits of the xop): " +
             (reads_rx ? "R[r] is always R" : "rx <- r always selects R") +
             (slots.size() == 1 ? value : "[r] of that value"));
      }
      if (model.next == action::next_jump_unless) {
        says(holds + " (the top bits of the xop): \"unless cond\" always tests condition " + value);
      }
      if (model.does(action::bus_from_ads)) {
        says(names + " " + (slots.size() == 1 ? "has" : "have") +
             " no ads field: bits 9..0 hold the low bit of the xop with r1, r2 and low");
      }
    }
    if (a) {
      const char* has = slots.size() == 1 ? " has no " : " have no ";
      if (model.does(action::select_r1) || model.does(action::p1_from_r1)) {
        says(names + has + "r1 field: R[r1] and rx <- r1 read bits 8..6 of ads");
      }
      if (model.does(action::select_r2) || model.does(action::p1_from_r2) ||
          model.does(action::muxi1_from_r2)) {
        says(names + has + "r2 field: R[r2] and rx <- r2 read bits 5..3 of ads");
      }
      if (model.does(action::bus_from_low)) {
        says(names + has + "low field: bus <- low reads bits 2..0 of ads");
      }
    }
  }
}

// Cycles of reachable rows from which no path leads to row 0, a decode or a trap state.
void control_flow::loops(std::vector<row_issue>& out) const {
  bool leaves[control_store_rows] = {};
  for (bool changed = true; changed;) {
    changed = false;
    for (int row = 0; row < control_store_rows; ++row) {
      if (leaves[row]) continue;
      bool out_of_it = decodes(row);
      for (int next : successors(row)) {
        out_of_it = out_of_it || next == 0 || next >= control_store_rows || leaves[next];
      }
      if (out_of_it) leaves[row] = changed = true;
    }
  }
  // Rows that reach each other, among those caught: one message per loop.
  bool told[control_store_rows] = {};
  for (int row = 0; row < control_store_rows; ++row) {
    if (!reachable_[row] || leaves[row] || told[row]) continue;
    std::function<bool(int, int, std::vector<bool>&)> reaches = [&](int from, int to,
                                                                    std::vector<bool>& seen) {
      for (int next : successors(from)) {
        if (next == to) return true;
        if (next < control_store_rows && !seen[next]) {
          seen[next] = true;
          if (reaches(next, to, seen)) return true;
        }
      }
      return false;
    };
    std::vector<int> cycle;
    for (int other = row; other < control_store_rows; ++other) {
      if (!reachable_[other] || leaves[other]) continue;
      std::vector<bool> a(control_store_rows, false), b(control_store_rows, false);
      if (reaches(row, other, a) && reaches(other, row, b)) cycle.push_back(other);
    }
    if (cycle.empty()) continue;
    for (int r : cycle) told[r] = true;
    out.push_back(
        {row, rule_id::endless_loop,
         std::string(cycle.size() == 1 ? "row " : "rows ") + rows_list(cycle) +
             (cycle.size() == 1 ? " loops" : " loop") +
             " without end: no path from them returns to row 0, reaches a decode or a trap"});
  }
}

control_flow::clocks control_flow::instruction_clocks(decode_slot e) const {
  constexpr int unbounded = -1;
  // Clocks from `row` on until the instruction ends, when it gets to `done` for the rows it
  // reaches; the first and the longest of the paths.
  auto span = [&](int start, std::function<bool(int)> done) -> clocks {
    int best = -1, worst = 0;
    std::vector<int> state(control_store_rows, 0);  // 0 new, 1 on the path, 2 finished
    std::vector<int> longest(control_store_rows, 0);
    std::function<int(int)> visit = [&](int row) -> int {  // longest from row, -1 unbounded
      if (state[row] == 1) return unbounded;               // a loop: as long as it goes round
      if (state[row] == 2) return longest[row];
      state[row] = 1;
      int most = 0;
      bool endless = false;
      for (int next : done(row) ? std::vector<int>{} : successors(row)) {
        int rest = next == 0 ? 0 : next >= control_store_rows ? 1 : visit(next);
        if (rest == unbounded) endless = true;
        most = std::max(most, rest);
      }
      state[row] = 2;
      longest[row] = endless ? unbounded : 1 + most;
      return longest[row];
    };
    worst = visit(start);
    // The shortest: breadth first.
    std::vector<int> depth(control_store_rows, -1);
    std::vector<int> level = {start};
    depth[start] = 1;
    for (std::size_t i = 0; i < level.size() && best < 0; ++i) {
      const int row = level[i];
      if (done(row)) {
        best = depth[row];
        break;
      }
      for (int next : successors(row)) {
        if (next == 0)
          best = best < 0 ? depth[row] : std::min(best, depth[row]);
        else if (next >= control_store_rows)
          best = best < 0 ? depth[row] + 1 : std::min(best, depth[row] + 1);
        else if (depth[next] < 0) {
          depth[next] = depth[row] + 1;
          level.push_back(next);
        }
      }
    }
    return {best, worst};
  };
  // The fetch: row 0 up to its decode; then the entry's rows up to row 0 or a trap.
  const clocks fetch = span(0, [&](int row) { return decodes(row); });
  const int entry = e.row();
  const clocks body = entry >= control_store_rows
                          ? clocks{1, 1}
                          : span(entry, [&](int row) { return decodes(row); });
  if (fetch.min < 0 || body.min < 0) return {-1, -1};
  const int worst =
      fetch.max == unbounded || body.max == unbounded ? unbounded : fetch.max + body.max;
  return {fetch.min + body.min, worst};
}

}  // namespace mpsim
