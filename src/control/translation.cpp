#include "control/translation.hpp"

#include "control/alu.hpp"
#include "control/traps.hpp"
#include "machine/instruction_word.hpp"

namespace mpsim {

namespace {

constexpr action action_of(std::uint8_t code) { return static_cast<action>(code); }

// The next-address action of a decoded row and its field.
struct row_end {
  action next;
  int field;
};
row_end end_of(const decoded_row& row) {
  int j = 0;
  while (row.ops[j] < static_cast<std::uint8_t>(action::next_step)) ++j;
  return {action_of(row.ops[j]), row.ops[j + 1]};
}

bool loads_ir(const decoded_row& row) {
  for (int j = 0; row.ops[j] < static_cast<std::uint8_t>(action::next_step); ++j)
    if (action_of(row.ops[j]) == action::ir_from_bus) return true;
  return false;
}

// A row that loads Ir and decodes, where nothing after the load reads a field of the new Ir
// but decode: the code goes through it as long as Ir gets the same fields again.
bool fetches(const decoded_row& row) {
  bool loaded = false;
  for (int j = 0; row.ops[j] < static_cast<std::uint8_t>(action::next_step); ++j) {
    const action a = action_of(row.ops[j]);
    loaded = loaded || a == action::ir_from_bus;
    if (loaded &&
        (a == action::muxi1_from_r2 || a == action::p1_from_r1 || a == action::p1_from_r2))
      return false;
  }
  return loaded && end_of(row).next == action::next_dispatch;
}

// The four bits of condition `cond` for (Z, S) = 00 01 10 11, as testCc reads them.
int holds_of(word cond) {
  int bits = 0;
  for (int z = 0; z < 2; ++z)
    for (int s = 0; s < 2; ++s) bits |= testCc(z, s, cond) << (2 * z + s);
  return bits;
}

// A jump on a condition that is neither always nor never true: the test of the flags that
// leaves the straight line, which is where the condition does not hold.
op_kind jump_test_of(word cond) {
  switch (holds_of(cond)) {
    case 0b1100: return op_kind::jump_if_zero_clear;  // Z
    case 0b0011: return op_kind::jump_if_zero_set;    // not Z
    case 0b1010: return op_kind::jump_if_sign_clear;  // S
    case 0b0101: return op_kind::jump_if_sign_set;    // not S
    default: return op_kind::jump_unless_cond;
  }
}

}  // namespace

void loop_heads(const decoded_row (&rows)[control_store_rows], bool prints,
                bool (&heads)[control_store_rows]) {
  for (bool& h : heads) h = false;
  const action fetch = end_of(rows[0]).next;
  if (prints && (fetch == action::next_step || fetch == action::next_jump_unless)) heads[1] = true;
  for (const decoded_row& row : rows) {
    const row_end e = end_of(row);
    // a jump to 0 ends the instruction: no loop goes round from there
    if ((e.next == action::next_jump || e.next == action::next_jump_unless) && e.field > 0)
      heads[e.field] = true;
  }
  for (word to : udop)
    if (to < control_store_rows) heads[to] = true;
  for (word to : udxop)
    if (to < control_store_rows) heads[to] = true;
}

// The rows are found first (what the word can reach), then laid out run by run, each run
// from a row that something jumps to, through the rows that step on into the next. With
// `prints`, row 34 stands for the trap state of a print trap, whose microstep goes on with the
// actions of row 0.
void translate(const decoded_row (&rows)[control_store_rows],
               const bool (&left_out)[control_store_rows], bool prints, word ir, int first,
               word_code& code) {
  constexpr int trap_row = trap_state, rows_laid = control_store_rows + 1;
  const bool print_trap = prints && IRr1(ir) == trap_print;
  auto row_of = [&](int row) -> const decoded_row& { return rows[row == trap_row ? 0 : row]; };
  auto next_of = [&](int row) { return row == trap_row ? 1 : row + 1; };
  // Heads begin runs: the first row and every row that a jump goes to. A run stops before a
  // row that a jump goes to, not before the first row, which the code only begins at; so a
  // loop entered in its middle still runs round as one run.
  bool reached[rows_laid] = {}, head[rows_laid] = {};
  bool jumped_to[rows_laid] = {};
  int order[rows_laid], heads = 0;
  int stack[2 * rows_laid + 1], depth = 0;
  auto add_head = [&](int row) {
    if (row > 0 && row < rows_laid && !head[row]) head[row] = true, order[heads++] = row;
  };
  const int holds = holds_of(IRr(ir));
  // Where a row goes on: the next row when it steps on or its condition can hold; the field
  // when it jumps or its condition can fail; the row that decode sends `ir` to.
  auto steps_on = [&](int row) {
    const row_end e = end_of(row_of(row));
    return e.next == action::next_step || (e.next == action::next_jump_unless && holds != 0);
  };
  auto jumps_to = [&](int row) -> int {
    const row_end e = end_of(row_of(row));
    if (e.next == action::next_dispatch) return udecode(ir);
    if (e.next == action::next_jump || (e.next == action::next_jump_unless && holds != 0b1111))
      return e.field;
    return -1;
  };
  // The rows the code goes through: not those it leaves before. Row 0 only after a print
  // trap, in its microstep, which a check of Ir cannot leave in the middle of.
  auto through = [&](int row) {
    if (row == trap_row) return print_trap && !loads_ir(rows[0]);
    if (left_out[row]) return false;
    return !loads_ir(rows[row]) || (prints && fetches(rows[row]));
  };
  add_head(first);
  stack[depth++] = first;
  while (depth > 0) {
    const int row = stack[--depth];
    if (reached[row]) continue;
    reached[row] = true;
    if (!through(row)) continue;
    if (steps_on(row) && next_of(row) < rows_laid) stack[depth++] = next_of(row);
    const int to = jumps_to(row);
    if (to > 0 && to < rows_laid) add_head(to), jumped_to[to] = true, stack[depth++] = to;
  }
  auto laid = [&](int row) { return row > 0 && row < rows_laid && reached[row] && through(row); };

  int row_op[rows_laid];
  int n = 0;
  auto emit = [&](op_kind k, std::int32_t a = 0, std::int32_t b = 0) -> op& {
    code.ops[n] = {k, a, b, {}};
    return code.ops[n++];
  };
  // A jump to `row`: to its head here (linked when all is laid out), or out.
  auto target = [&](int row) { return op_target{laid(row) ? -2 - row : -1, row}; };
  code.indexes_by_rx = false;
  for (int h = 0; h < heads; ++h) {
    if (!laid(order[h])) continue;
    int run[rows_laid], length = 0;
    for (int row = order[h];; row = next_of(row)) {  // round to its start at most, by 34
      run[length++] = row;
      const int next = next_of(row);
      if (!steps_on(row) || !laid(next) || jumped_to[next] || next == order[h]) break;
    }
    int rx = -1;  // the register that rx selects, once this run has set it
    for (int p = 0; p < length; ++p) {
      const int row = run[p];
      if (p == 0) row_op[row] = n;  // a row laid twice is jumped to only at its head
      if (p == 0) emit(op_kind::head, length, row).to = op_target{-1, row};
      if (row == trap_row) emit(op_kind::print_trap, length - p);
      const decoded_row& actions = row_of(row);
      for (const std::uint8_t* a = actions.ops; *a < static_cast<std::uint8_t>(action::next_step);
           ++a) {
        switch (action_of(*a)) {
          case action::select_r: emit(op_kind::set_rx, rx = IRr(ir)); break;
          case action::select_r1: emit(op_kind::set_rx, rx = IRr1(ir)); break;
          case action::select_r2: emit(op_kind::set_rx, rx = IRr2(ir)); break;
          case action::bus_from_r:
            if (rx < 0) code.indexes_by_rx = true;
            emit(rx < 0 ? op_kind::bus_from_rx : op_kind::bus_from_reg, rx);
            break;
          case action::r_from_bus:
            if (rx < 0) code.indexes_by_rx = true;
            emit(rx < 0 ? op_kind::rx_from_bus : op_kind::reg_from_bus, rx);
            break;
          case action::bus_from_pc: emit(op_kind::bus_from_pc); break;
          case action::bus_from_ads: emit(op_kind::bus_from_const, IRads(ir)); break;
          case action::bus_from_mar: emit(op_kind::bus_from_mar); break;
          case action::bus_from_mdr: emit(op_kind::bus_from_mdr); break;
          case action::bus_from_t: emit(op_kind::bus_from_t); break;
          case action::bus_from_low: emit(op_kind::bus_from_const, IRlow(ir)); break;
          case action::pc_from_bus: emit(op_kind::pc_from_bus); break;
          case action::mar_from_bus: emit(op_kind::mar_from_bus); break;
          case action::mdr_from_bus: emit(op_kind::mdr_from_bus); break;
          case action::muxi1_from_r2: emit(op_kind::muxi1_from_reg, IRr2(ir)); break;
          case action::p1_from_r1: emit(op_kind::p1_from_reg, IRr1(ir)); break;
          case action::p1_from_r2: emit(op_kind::p1_from_reg, IRr2(ir)); break;
          case action::p2_from_muxi1: emit(op_kind::p2_from_muxi1); break;
          case action::p2_from_bus: emit(op_kind::p2_from_bus); break;
          case action::alu_pass: emit(op_kind::alu_pass); break;
          case action::alu_add: emit(op_kind::alu_add); break;
          case action::alu_subtract: emit(op_kind::alu_subtract); break;
          case action::alu_increment: emit(op_kind::alu_increment); break;
          case action::read: emit(op_kind::read); break;
          case action::write: emit(op_kind::write); break;
          case action::count_pc: emit(op_kind::count_pc); break;
          case action::ir_from_bus: emit(op_kind::ir_from_bus); break;
          case action::next_step:  // the next address, below
          case action::next_jump:
          case action::next_jump_unless:
          case action::next_dispatch:
          case action::none: break;
        }
      }
      if (loads_ir(actions)) emit(op_kind::same_word, ir & field_bits, length - 1 - p);
      const int to = jumps_to(row);
      if (steps_on(row) && to >= 0) {
        emit(jump_test_of(IRr(ir)), holds, length - 1 - p).to = target(to);
      } else if (to >= 0) {
        emit(op_kind::go).to = target(to);  // decode, a jump, a condition that never holds
        continue;
      }
      if (p + 1 == length) emit(op_kind::go).to = target(next_of(row));  // 34: the trap state
    }
  }
  code.count = n;
  code.loops = false;
  for (int i = 0; i < n; ++i) {
    op_target& t = code.ops[i].to;
    if (t.op <= -2) {
      t.op = row_op[t.row];
      if (t.op <= i) code.loops = true;
    }
  }
}

}  // namespace mpsim
