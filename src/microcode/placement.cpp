#include "microcode/placement.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "control/decode.hpp"

namespace mpsim {

namespace {

// A run of source rows that must stand in consecutive control store rows: each but the last
// falls through into the next.
struct block {
  std::size_t first, size;
  int fixed;  // the row of its first source row, or -1
};

std::string where(const source_row& r) { return "line " + std::to_string(r.line); }

// ", the entry of xop 7" for a row that decode sends an instruction to.
std::string owned(const source_row& r) {
  for (const label& l : r.labels) {
    if (l.entry) return ", the entry of " + l.name;
  }
  return "";
}

// "18 of the 34 rows are taken (6 by the entries of decode slots); the longest run of free
// rows is 1"
std::string what_is_full(const int (&owner)[control_store_rows]) {
  int taken = 0, entries = 0, run = 0, longest = 0;
  for (int row = 0; row < control_store_rows; ++row) {
    if (owner[row] < 0) {
      longest = std::max(longest, ++run);
      continue;
    }
    run = 0;
    ++taken;
    for (decode_slot s : decode_slots) entries += s.row() == row ? 1 : 0;
  }
  return std::to_string(taken) + " of the " + std::to_string(control_store_rows) +
         " rows are taken (" + std::to_string(entries) +
         " by the entries of decode slots); the longest run of free rows is " +
         std::to_string(longest);
}

}  // namespace

bool place_rows(microprogram& p, Diagnostics& d) {
  std::vector<source_row>& rows = p.rows;
  if (rows.empty()) return true;
  bool placed = true;
  if (rows.size() > control_store_rows) {
    d.error(
        rows[control_store_rows].line, rows[control_store_rows].column,
        "the source has " + std::to_string(rows.size() + static_cast<std::size_t>(p.more_rows)) +
            " rows; the control store holds " + std::to_string(control_store_rows) + " (rows 0.." +
            std::to_string(control_store_rows - 1) + "): this is the 35th, one too many");
    placed = false;
  }
  if (rows[0].fixed_row < 0) rows[0].fixed_row = 0;  // the fetch

  // A row that is placed, or that follows a jump, begins a block.
  std::vector<block> blocks;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i == 0 || rows[i].fixed_row >= 0 || !rows[i - 1].falls_through()) {
      blocks.push_back({i, 0, rows[i].fixed_row});
    }
    ++blocks.back().size;
  }

  int owner[control_store_rows];  // the source row in each control store row, or -1
  for (int& o : owner) o = -1;
  auto claim = [&](std::size_t i, int at) {
    if (owner[at] >= 0) {
      // Told at the row that only follows another, where one does: it is the one to move.
      std::size_t here = i, there = static_cast<std::size_t>(owner[at]);
      if (rows[here].fixed_row >= 0 && rows[there].fixed_row < 0) std::swap(here, there);
      const source_row& other = rows[there];
      const bool follows = rows[here].fixed_row < 0;
      Diagnostic& e = d.error(
          rows[here].line, rows[here].column,
          "row " + std::to_string(at) + " is claimed twice" +
              (follows ? ": this row must follow the row before it, which has no jump" : ""));
      Diagnostics::note(e, other.line, other.column,
                        "row " + std::to_string(at) + " is also " + where(other) + owned(other));
      placed = false;
      return;
    }
    owner[at] = static_cast<int>(i);
    rows[i].row = at;
  };
  auto place = [&](const block& b, int start) {
    for (std::size_t k = 0; k < b.size; ++k) claim(b.first + k, start + static_cast<int>(k));
  };

  for (const block& b : blocks) {
    if (b.fixed < 0) continue;
    if (b.fixed + static_cast<int>(b.size) > control_store_rows) {
      const source_row& last =
          rows[b.first + static_cast<std::size_t>(control_store_rows - b.fixed)];
      d.error(last.line, last.column,
              "no row " + std::to_string(control_store_rows) + ": the rows from row " +
                  std::to_string(b.fixed) +
                  " on, each without a jump, run past the end of the control store");
      place({b.first, static_cast<std::size_t>(control_store_rows - b.fixed), b.fixed}, b.fixed);
      placed = false;
      continue;
    }
    place(b, b.fixed);
  }
  // Too many rows: the collisions of the placed ones are still worth knowing (a row that
  // falls into the next entry), the search for free rows is not.
  if (rows.size() > control_store_rows) return false;
  for (const block& b : blocks) {
    if (b.fixed >= 0) continue;
    int start = -1;
    for (int s = 0; start < 0 && s + static_cast<int>(b.size) <= control_store_rows; ++s) {
      bool free = true;
      for (std::size_t k = 0; free && k < b.size; ++k) free = owner[s + static_cast<int>(k)] < 0;
      if (free) start = s;
    }
    if (start < 0) {
      d.error(rows[b.first].line, rows[b.first].column,
              "no place for " +
                  std::string(b.size == 1 ? "this row"
                                          : "these " + std::to_string(b.size) +
                                                " rows, each but the last without a jump") +
                  ": no " + std::to_string(b.size) +
                  " free rows follow each other in the control store; " + what_is_full(owner));
      placed = false;
      continue;
    }
    place(b, start);
  }
  return placed;
}

}  // namespace mpsim
