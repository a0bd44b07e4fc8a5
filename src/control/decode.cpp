#include "control/decode.hpp"

#include <atomic>

#include "machine/positions.hpp"

namespace mpsim {

word ugoto(const Row& row) {
  return 16 * set(row, 31) + 8 * set(row, 32) + 4 * set(row, 33) + 2 * set(row, 34) + set(row, 35);
}

namespace {

// The highest asserted position of a group, or -1.
int highest(const Row& row, position_group group) {
  for (int pos = last_of(group); pos >= first_of(group); --pos) {
    if (set(row, pos)) return pos;
  }
  return -1;
}

// The byte of an action, or of the n-th action after it.
std::uint8_t code(micro_op first, int n = 0) {
  return static_cast<std::uint8_t>(static_cast<int>(first) + n);
}

// Adds the action of the highest asserted position of a group whose actions follow
// `first_op` in the order of their positions.
void add_highest(std::uint8_t*& out, const Row& row, position_group group, micro_op first_op) {
  int pos = highest(row, group);
  if (pos >= 0) *out++ = code(first_op, pos - first_of(group));
}

// Adds the action of every asserted position of a group.
void add_each(std::uint8_t*& out, const Row& row, position_group group, micro_op first_op) {
  for (int pos = first_of(group); pos <= last_of(group); ++pos) {
    if (set(row, pos)) *out++ = code(first_op, pos - first_of(group));
  }
}

}  // namespace

decoded_row decode_row(const Row& row) {
  decoded_row d{};
  std::uint8_t* out = d.ops;
  add_highest(out, row, position_group::register_select, micro_op::select_r);
  add_highest(out, row, position_group::bus_source, micro_op::bus_from_r);
  add_each(out, row, position_group::bus_destination, micro_op::r_from_bus);
  if (set(row, pos_muxi1)) *out++ = code(micro_op::muxi1_from_r2);
  switch (highest(row, position_group::p1_source)) {  // 15 and 16 both load p1 from R[r1]
    case 15:
    case 16: *out++ = code(micro_op::p1_from_r1); break;
    case 17: *out++ = code(micro_op::p1_from_r2); break;
  }
  add_highest(out, row, position_group::p2_source, micro_op::p2_from_muxi1);
  add_highest(out, row, position_group::alu, micro_op::alu_pass);
  add_each(out, row, position_group::memory, micro_op::read);
  add_each(out, row, position_group::program_counter, micro_op::count_pc);
  // Position 30 overrides 27 and 29; 27 jumps whatever 29's condition; 28 does nothing.
  *out++ = code(set(row, pos_decode)        ? micro_op::next_dispatch
                : set(row, pos_jump)        ? micro_op::next_jump
                : set(row, pos_jump_unless) ? micro_op::next_jump_unless
                                            : micro_op::next_step);
  *out = static_cast<std::uint8_t>(ugoto(row));
  return d;
}

decoded_store decode_control_store(const Machine& m) {
  static std::atomic<std::uint64_t> decoded{0};
  decoded_store store;
  for (int i = 0; i < control_store_rows; ++i) store.rows[i] = decode_row(m.ms[i]);
  store.id = ++decoded;
  return store;
}

}  // namespace mpsim
