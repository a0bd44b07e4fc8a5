#include "control/decode.hpp"

namespace mpsim {

word ugoto(const Row& row) {
  return 16 * set(row, 31) + 8 * set(row, 32) + 4 * set(row, 33) + 2 * set(row, 34) + set(row, 35);
}

namespace {

// The highest asserted position of first..last, or -1.
int highest(const Row& row, int first, int last) {
  for (int pos = last; pos >= first; --pos) {
    if (set(row, pos)) return pos;
  }
  return -1;
}

// The byte of an action, or of the n-th action after it.
std::uint8_t code(micro_op first, int n = 0) {
  return static_cast<std::uint8_t>(static_cast<int>(first) + n);
}

// Adds the action of the highest asserted position of first..last; the actions of a group
// follow `first_op` in the order of their positions.
void add_highest(std::uint8_t*& out, const Row& row, int first, int last, micro_op first_op) {
  int pos = highest(row, first, last);
  if (pos >= 0) *out++ = code(first_op, pos - first);
}

}  // namespace

decoded_row decode_row(const Row& row) {
  decoded_row d{};
  std::uint8_t* out = d.ops;
  add_highest(out, row, 12, 14, micro_op::select_r);
  add_highest(out, row, 5, 11, micro_op::bus_from_r);
  for (int pos = 0; pos <= 4; ++pos) {
    if (set(row, pos)) *out++ = code(micro_op::r_from_bus, pos);
  }
  if (set(row, 15)) *out++ = code(micro_op::muxi1_from_r2);
  switch (highest(row, 15, 17)) {  // 15 and 16 both load p1 from the register named by r1
    case 15:
    case 16: *out++ = code(micro_op::p1_from_r1); break;
    case 17: *out++ = code(micro_op::p1_from_r2); break;
  }
  add_highest(out, row, 18, 19, micro_op::p2_from_muxi1);
  add_highest(out, row, 20, 23, micro_op::alu_pass);
  for (int pos = 24; pos <= 26; ++pos) {
    if (set(row, pos)) *out++ = code(micro_op::read, pos - 24);
  }
  // Position 30 overrides 27 and 29; 27 jumps whatever 29's condition; 28 does nothing.
  *out++ = code(set(row, 30)   ? micro_op::next_dispatch
                : set(row, 27) ? micro_op::next_jump
                : set(row, 29) ? micro_op::next_jump_unless
                               : micro_op::next_step);
  *out = static_cast<std::uint8_t>(ugoto(row));
  return d;
}

decoded_store decode_control_store(const Machine& m) {
  decoded_store store;
  for (int i = 0; i < control_store_rows; ++i) store.rows[i] = decode_row(m.ms[i]);
  return store;
}

}  // namespace mpsim
