#include "microcode/row_rules.hpp"

#include "machine/positions.hpp"

namespace mpsim {

namespace {

std::string named(int pos) {
  return std::string(positions[pos].name) + " (" + std::to_string(pos) + ")";
}

constexpr std::string_view rule_of(position_group g) {
  switch (g) {
    case position_group::register_select: return "register-selects";
    case position_group::bus_source: return "bus-sources";
    case position_group::p1_source: return "p1-sources";
    case position_group::p2_source: return "p2-sources";
    default: return "alu-operations";
  }
}

// "two sources of the bus: bus <- Pc (6) loses to bus <- T (10)"
void chooser(position_mask m, position_group g, std::vector<row_finding>& out) {
  std::vector<int> asserted;
  for (int pos = first_of(g); pos <= last_of(g); ++pos) {
    if (has(m, pos)) asserted.push_back(pos);
  }
  if (asserted.size() < 2) return;
  static constexpr const char* counts[] = {"", "", "two", "three", "four", "five", "six", "seven"};
  std::string losers;
  for (std::size_t i = 0; i + 1 < asserted.size(); ++i) {
    if (i > 0) losers += i + 2 == asserted.size() ? " and " : ", ";
    losers += named(asserted[i]);
  }
  out.push_back({rule_of(g), std::string(counts[asserted.size()]) + " " +
                                 std::string(driven_value(g)) + ": " + losers +
                                 (asserted.size() == 2 ? " loses to " : " lose to ") +
                                 named(asserted.back())});
}

}  // namespace

std::vector<row_finding> row_conflicts(position_mask m) {
  std::vector<row_finding> out;
  for (position_group g :
       {position_group::register_select, position_group::bus_source, position_group::p1_source,
        position_group::p2_source, position_group::alu}) {
    chooser(m, g, out);
  }
  const bool jump = has(m, pos_jump), unless = has(m, pos_jump_unless), decode = has(m, pos_decode);
  if (decode && (jump || unless)) {
    out.push_back({"jump-conflict",
                   named(pos_decode) + " overrides " + named(jump ? pos_jump : pos_jump_unless)});
  } else if (jump && unless) {
    out.push_back({"jump-conflict",
                   named(pos_jump) + " jumps whatever the condition of " + named(pos_jump_unless)});
  }
  if ((m & field_positions) != 0 && (decode || (!jump && !unless))) {
    out.push_back({"unused-field", "the next-address field (row " + std::to_string(field_of(m)) +
                                       ") is read by no jump"});
  }
  return out;
}

}  // namespace mpsim
