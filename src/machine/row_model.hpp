// What a row does: from its asserted positions, the actions that take effect, in the order of
// the clock, and what decides the next microaddress. This is the one place that says which
// position wins; the decoder, the checker, the printer, the debugger and the page read it.
#pragma once

#include <cstdint>

#include "machine/positions.hpp"

namespace mpsim {

// When several jumps are asserted: decode overrides both others, and goto jumps whatever the
// condition of goto-unless. Position 28 does nothing.
constexpr int jump_precedence[] = {pos_decode, pos_jump, pos_jump_unless};

// The most actions a row can have: one a chooser group, each position of the other groups
// before the next address, and what positions do besides (15's muxi1 load): 14.
constexpr int most_actions = [] {
  int n = 0;
  for (const position& p : positions) {
    if (p.group == position_group::next_address) break;
    if (p.also != action::none) ++n;
    if (!is_chooser(p.group) || p.number == last_of(p.group)) ++n;
  }
  return n;
}();

struct row_model {
  position_mask asserted = 0;
  // The actions that take effect, in clock order: a chooser group gives its highest asserted
  // position's action (after what its positions do besides, as 15 loads muxi1), every other
  // group each asserted position's.
  action actions[most_actions] = {};
  int count = 0;
  // How the next microaddress is chosen, by which position (-1: none, the row steps on), and
  // the next-address field, which only the two gotos read.
  action next = action::next_step;
  int next_position = -1;
  int field = 0;

  // The asserted position that decides a group, -1 for none: the highest of a chooser group,
  // the jump by precedence for the next-address group.
  int winner(position_group g) const {
    if (g == position_group::next_address) return next_position;
    for (int pos = last_of(g); pos >= first_of(g); --pos) {
      if (has(asserted, pos)) return pos;
    }
    return -1;
  }
  bool does(action a) const {
    for (int k = 0; k < count; ++k)
      if (actions[k] == a) return true;
    return false;
  }
  bool reads_field() const { return next == action::next_jump || next == action::next_jump_unless; }
  // The asserted position whose action `a` is, -1 for none: the one that decides its group,
  // or the one that does it besides (position 15's muxi1 load).
  int position_of(action a) const {
    for (const position& p : positions) {
      if (!has(asserted, p.number)) continue;
      if (p.also == a) return p.number;
      if (p.does == a && (!is_chooser(p.group) || winner(p.group) == p.number) &&
          (p.group != position_group::next_address || next_position == p.number))
        return p.number;
    }
    return -1;
  }
};

constexpr row_model model_of(position_mask asserted) {
  row_model r;
  r.asserted = asserted;
  auto add = [&r](action a) {
    if (a != action::none) r.actions[r.count++] = a;
  };
  // The groups come in the order in which a clock performs them.
  for (int g = 0; g <= static_cast<int>(position_group::program_counter); ++g) {
    const auto group = static_cast<position_group>(g);
    for (int pos = first_of(group); pos <= last_of(group); ++pos) {
      if (!has(asserted, pos)) continue;
      add(positions[pos].also);
      if (!is_chooser(group)) add(positions[pos].does);
    }
    if (is_chooser(group) && r.winner(group) >= 0) add(positions[r.winner(group)].does);
  }
  for (int pos : jump_precedence) {
    if (has(asserted, pos)) {
      r.next = positions[pos].does;
      r.next_position = pos;
      break;
    }
  }
  r.field = field_of(asserted);
  return r;
}

constexpr row_model model_of(const char (&row)[row_positions]) { return model_of(mask_of(row)); }

}  // namespace mpsim
