// The actions of the microcode language: each names one position ("bus <- Pc", "read") or a
// transfer that the datapath makes in one clock ("Mar <- Pc", "R[r] <- Mdr",
// "T <- R[r1] - R[r2]"), which stands for all the positions on its path.
#pragma once

#include <string>
#include <vector>

#include "microcode/microcode.hpp"
#include "source/diagnostics.hpp"
#include "source/lexer.hpp"

namespace mpsim {

// What the actions of one row add up to.
struct row_actions {
  position_mask named = 0;  // positions that names stand for
  position_mask raw = 0;    // positions given by number ("pos 6 3")
  jump_target target;       // of "goto"
  int jumps = 0;            // 27 and 29 written
  // The row's positions. Position 15 also loads p1 <- R[r1], so "p1 <- R[r1]" written beside
  // it is position 15's own work, not position 16.
  position_mask mask() const {
    position_mask m = named | raw;
    const int both = position_doing(action::muxi1_from_r2), p1 = position_doing(action::p1_from_r1);
    if (has(m, both) && !has(raw, p1)) m &= ~bit(p1);
    return m;
  }
};

// Parses the action in tokens[begin, end) into `row`; false after an error in `diagnostics`.
bool parse_action(const std::vector<Token>& tokens, std::size_t begin, std::size_t end, int line,
                  row_actions& row, Diagnostics& diagnostics);

// The actions that give a row exactly `mask` (next-address field included), in the order a
// clock performs them, with compound transfers where they apply; `target` names the row that
// the field selects, for a jump.
std::vector<std::string> describe_row(position_mask mask, const std::string& target);

}  // namespace mpsim
