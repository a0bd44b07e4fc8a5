/*
 * Checks one row of an assembled control store for positions that have no effect and for ways on
 * that lead somewhere doubtful. The row model decides which position wins and where the row goes
 * next; the code here compares that with what the row asserts and words the difference as findings
 * tagged with a rule. The checks run from conflicts inside the row to its jump target and then to
 * the row after it, so they need the whole store and not just the one row. Nothing is changed or
 * printed: the findings go back to the caller.
 */
#include "microcode/row_rules.hpp"

#include "machine/row_model.hpp"

namespace mpsim {

namespace {

std::string named(int pos) {
  return std::string(positions[pos].name) + " (" + std::to_string(pos) + ")";
}

// The default stands for the ALU group, so a new chooser group needs a case of its own or its
// findings carry the ALU rule.
constexpr rule_id rule_of(position_group g) {
  switch (g) {
    case position_group::register_select: return rule_id::register_selects;
    case position_group::bus_source: return rule_id::bus_sources;
    case position_group::p1_source: return rule_id::p1_sources;
    case position_group::p2_source: return rule_id::p2_sources;
    default: return rule_id::alu_operations;
  }
}

// "two sources of the bus: bus <- Pc (6) loses to bus <- T (10)"
void chooser(const row_model& r, position_group g, std::vector<row_finding>& out) {
  // Collects what is asserted in the group besides the winner. A group with one asserted position
  // therefore yields no finding.
  std::vector<int> losers;
  for (int pos = first_of(g); pos <= last_of(g); ++pos) {
    if (has(r.asserted, pos) && pos != r.winner(g)) losers.push_back(pos);
  }
  if (losers.empty()) return;
  // Indexed by the number of losers but naming the number of contenders: one loser means "two"
  // sources. The words end at six losers, so a group of more than seven positions needs a longer
  // table.
  static constexpr const char* counts[] = {"", "two", "three", "four", "five", "six", "seven"};
  std::string text;
  for (std::size_t i = 0; i < losers.size(); ++i) {
    // Three losers are joined as "a, b and c", two as "a and b".
    if (i > 0) text += i + 1 == losers.size() ? " and " : ", ";
    text += named(losers[i]);
  }
  out.push_back({rule_of(g), std::string(counts[losers.size()]) + " " +
                                 std::string(driven_value(g)) + ": " + text +
                                 (losers.size() == 1 ? " loses to " : " lose to ") +
                                 named(r.winner(g))});
}

// "the entry of INC (xop 1)", "the entry of op 2", or "" where no instruction begins at `row`.
std::string entry_at(int row, const instruction_entries* entries) {
  // Without `entries` any decode slot of the row counts; with them, only a slot at which an
  // instruction is marked to begin.
  for (decode_slot s : decode_slots) {
    if (s.row() != row || (entries && !entries->begins[s.index()])) continue;
    const std::string name = entries ? entries->mnemonic[s.index()] : "";
    return "the entry of " + (name.empty() ? slot_name(s) : name + " (" + slot_name(s) + ")");
  }
  return "";
}

}  // namespace

// With 20 rows read, row 20 is past the count, while an empty row 19 just holds nothing.
std::string row_that_holds_nothing(int row, int rows_read) {
  return "row " + std::to_string(row) +
         (row >= rows_read ? ", which is past the count of " + std::to_string(rows_read) + " rows"
                           : ", which holds nothing");
}

std::vector<row_finding> row_findings(const char (&ms)[control_store_rows][row_positions], int row,
                                      int rows_read, const instruction_entries* entries) {
  const row_model r = model_of(ms[row]);
  std::vector<row_finding> out;
  // An empty row has no findings of its own; it is reported at the rows that lead to it.
  if (r.asserted == 0) return out;
  // The ALU group is the upper bound, so a chooser group numbered after it would not be visited.
  for (int g = 0; g <= static_cast<int>(position_group::alu); ++g) {
    if (is_chooser(static_cast<position_group>(g))) chooser(r, static_cast<position_group>(g), out);
  }
  // The jumps that the deciding one overrides.
  for (int pos : jump_precedence) {
    // Skips jumps that are not asserted and the one that decides, so what is left has been
    // overridden.
    if (!has(r.asserted, pos) || pos == r.next_position) continue;
    out.push_back({rule_id::jump_conflict,
                   named(r.next_position) +
                       (r.next == action::next_dispatch ? " overrides "
                                                        : " jumps whatever the condition of ") +
                       named(pos)});
    break;  // one message a row
  }
  if ((r.asserted & field_positions) != 0 && !r.reads_field()) {
    out.push_back({rule_id::unused_field, "the next-address field (row " + std::to_string(r.field) +
                                              ") is read by no jump"});
  }
  auto holds_nothing = [&](int at) { return mask_of(ms[at]) == 0; };
  if (r.reads_field() && holds_nothing(r.field)) {
    out.push_back({rule_id::jump_to_empty_row,
                   "the jump goes to " + row_that_holds_nothing(r.field, rows_read), true, true});
  }
  // Dispatch and the plain jump never go on to the next row. A conditional jump can, so it is
  // checked both for its target above and for its successor here.
  if (r.next != action::next_dispatch && r.next != action::next_jump) {
    // Must come first: the tests below read row + 1, which for row 33 lies outside the store.
    if (row + 1 == control_store_rows) {
      out.push_back({rule_id::step_into_trap,
                     "row 33 has no jump: it steps on into the trap state 34, which acts on the "
                     "r1 field of Ir",
                     false, true});
    } else if (holds_nothing(row + 1)) {
      out.push_back({rule_id::fall_into_empty_row,
                     "this row (row " + std::to_string(row) + ") has no jump: it goes on to " +
                         row_that_holds_nothing(row + 1, rows_read),
                     false, true});
    } else if (const std::string entry = entry_at(row + 1, entries); !entry.empty()) {
      // Tested after emptiness, so an empty row at a dispatch entry is reported as empty only.
      out.push_back({rule_id::fall_into_instruction,
                     "this row (row " + std::to_string(row) + ") has no jump: it falls into row " +
                         std::to_string(row + 1) + ", " + entry + "; a \"goto fetch\" forgotten?",
                     false, true});
    }
  }
  return out;
}

}  // namespace mpsim
