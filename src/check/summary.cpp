/*
 * Builds the text report of one checked microprogram from its flow analysis. summary_report first
 * marks in one array which rows hold something; the usage line, the free lists and the choice of
 * table lines read that array, so they agree with each other. The table then asks the flow for the
 * clocks and the reachable rows of each slot in use.
 */
#include "check/summary.hpp"

#include <algorithm>
#include <vector>

#include "control/decode.hpp"

namespace mpsim {

namespace {

// "7, 8 and 12", or "none"
std::string numbers(const std::vector<int>& list) {
  return list.empty() ? "none" : rows_list(list);
}

// The decode slots with a row of their own (op 0..3, xop 0..7); xop 8 is the trap state.
std::vector<decode_slot> slots_with_rows() {
  std::vector<decode_slot> s;
  for (decode_slot e : decode_slots)
    if (!e.is_trap()) s.push_back(e);
  return s;
}

// Pads to the column's width, but with at least one blank: "12" at width 7 gets five blanks, while
// an 18-character text at width 18 grows to 19 and pushes its line right instead of touching the
// next column.
std::string padded(std::string s, std::size_t width) {
  s.resize(std::max(width, s.size() + 1), ' ');
  return s;
}

// "rows: 28 of 34 hold microcode, 6 free; decode slots: 12 of 12 have rows, 0 free", for a
// control store of which `holds` says which rows hold something.
std::string usage_line(const bool (&holds)[control_store_rows]) {
  int used = 0, slots = 0;
  for (int row = 0; row < control_store_rows; ++row) used += holds[row] ? 1 : 0;
  const std::vector<decode_slot> all = slots_with_rows();
  for (decode_slot e : all) slots += holds[e.row()] ? 1 : 0;
  const int slot_count = static_cast<int>(all.size());
  return "rows: " + std::to_string(used) + " of " + std::to_string(control_store_rows) +
         " hold microcode, " + std::to_string(control_store_rows - used) +
         " free; decode slots: " + std::to_string(slots) + " of " + std::to_string(slot_count) +
         " have rows, " + std::to_string(slot_count - slots) + " free";
}

}  // namespace

std::string summary_report(const checked_microprogram& c) {
  // Without a flow there is nothing to report, and every use of c.flow below relies on this
  // return.
  if (!c.flow) return "";
  bool holds[control_store_rows];
  for (int row = 0; row < control_store_rows; ++row) holds[row] = !c.flow->empty(row);
  std::string out = usage_line(holds) + "\n";
  std::vector<int> free_rows;
  for (int row = 0; row < control_store_rows; ++row)
    if (!holds[row]) free_rows.push_back(row);
  std::string free_slots;
  for (decode_slot e : slots_with_rows()) {
    if (!holds[e.row()])
      free_slots += (free_slots.empty() ? "" : ", ") + slot_name(e) + " (row " +
                    std::to_string(e.row()) + ")";
  }
  out += "free rows: " + numbers(free_rows) + "\n";
  out += "free decode slots: " + (free_slots.empty() ? std::string("none") : free_slots) + "\n";
  out += "instruction       entry  clocks     rows\n";
  auto rows_of = [&](int start) {
    std::vector<int> list;
    const std::vector<bool> rows = c.flow->rows_from(start);
    for (int row = 0; row < control_store_rows; ++row)
      if (rows[row]) list.push_back(row);
    return list;
  };
  // The fetch starts at row 0; its clocks stay blank because each instruction's figure already
  // counts from the fetch.
  out += padded("fetch", 18) + padded("0", 7) + padded("", 11) + numbers(rows_of(0)) + "\n";
  for (decode_slot e : slots_with_rows()) {
    // A slot whose entry row is empty is in the free list above and has nothing to time.
    if (!holds[e.row()]) continue;
    const control_flow::clocks k = c.flow->instruction_clocks(e);
    const std::string clocks = k.text();
    const std::string& mnemonic = c.mnemonic[e.index()];
    out += padded(slot_name(e) + (mnemonic.empty() ? "" : " " + mnemonic), 18) +
           padded(std::to_string(e.row()), 7) + padded(clocks, 11) + numbers(rows_of(e.row())) +
           "\n";
  }
  return out;
}

}  // namespace mpsim
