#include "report/similar.hpp"

#include <cstring>
#include <map>
#include <vector>

#include "machine/row_model.hpp"

namespace mpsim {

namespace {

// The rows as they are read from row 0 and from each decode entry, each row numbered in the
// order it is first reached and its jumps written as those numbers, a goto no different from
// stepping on to the next row: two stores that differ only in where the rows of an
// instruction stand give the same text.
std::string placement_free(const char (&ms)[control_store_rows][row_positions]) {
  int number[control_store_rows];
  std::fill(std::begin(number), std::end(number), -1);
  std::vector<int> order;
  auto successors = [&](int row) {
    const row_model m = model_of(mask_of(ms[row]));
    switch (m.next) {
      case action::next_jump: return std::vector<int>{m.field};
      case action::next_jump_unless: return std::vector<int>{m.field, row + 1};
      case action::next_dispatch: return std::vector<int>{};
      default: return std::vector<int>{row + 1};
    }
  };
  auto visit = [&](int start) {
    std::vector<int> stack{start};
    while (!stack.empty()) {
      const int row = stack.back();
      stack.pop_back();
      // An empty row is no part of the microprogram: where the free rows lie is placement.
      if (row >= control_store_rows || number[row] >= 0 || mask_of(ms[row]) == 0) continue;
      number[row] = static_cast<int>(order.size());
      order.push_back(row);
      const std::vector<int> next = successors(row);
      for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(*it);  // first on top
    }
  };
  visit(0);
  for (const decode_slot slot : decode_slots) visit(slot.row());
  auto name = [&](int row) {
    return row >= control_store_rows ? std::string("trap")
           : number[row] < 0         ? std::string("empty")
                                     : std::to_string(number[row]);
  };
  std::string text;
  for (const int row : order) {
    static constexpr position_mask go = bit(position_doing(action::next_jump));
    const position_mask mask = mask_of(ms[row]) & ~field_positions & ~go;
    text += std::to_string(mask) + ">";
    for (const int next : successors(row)) text += name(next) + ",";
    text += ";";
  }
  for (const decode_slot slot : decode_slots) text += name(slot.row()) + ",";
  return text;
}

}  // namespace

std::string similar_report(const test_grid& g) {
  // Groups by the exact rows, then by the rows up to placement, of the submissions that ran.
  std::map<std::string, std::vector<std::size_t>> identical, placed;
  for (std::size_t m = 0; m < g.microprograms.size(); ++m) {
    const microprogram_under_test& micro = g.microprograms[m];
    if (micro.error) continue;
    identical[std::string(&micro.ms[0][0], sizeof micro.ms)].push_back(m);
  }
  std::string lines;
  std::vector<bool> said(g.microprograms.size());
  auto names = [&](const std::vector<std::size_t>& group) {
    std::string out;
    for (const std::size_t m : group) out += (out.empty() ? "" : ", ") + g.microprograms[m].name;
    return out;
  };
  for (const auto& [rows, group] : identical) {
    if (group.size() > 1) lines += "  the same rows in the same places: " + names(group) + "\n";
    placed[placement_free(g.microprograms[group.front()].ms)].push_back(group.front());
  }
  for (const auto& [rows, group] : placed) {
    if (group.size() > 1) {
      // Each stands for its identical copies, which the line above named.
      lines += "  the same rows, placed elsewhere: " + names(group) + "\n";
    }
  }
  return lines.empty() ? "" : "similar submissions:\n" + lines;
}

}  // namespace mpsim
