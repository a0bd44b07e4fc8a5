#include "control/decode.hpp"

namespace mpsim {

word ugoto(const Row& row) {
  return 16 * set(row, 31) + 8 * set(row, 32) + 4 * set(row, 33) + 2 * set(row, 34) + set(row, 35);
}

word udecode(word ir) {
  word op = IRop(ir);
  if (op != 7) return udop[op];
  word xop = IRxop(ir);
  return xop > 8 ? undefined_op_state : udxop[xop];
}

namespace {
// The highest asserted position of first..last, or 0.
std::uint8_t highest(const Row& row, int first, int last) {
  for (int pos = last; pos >= first; --pos) {
    if (set(row, pos)) return static_cast<std::uint8_t>(pos);
  }
  return 0;
}
}  // namespace

decoded_row decode_row(const Row& row) {
  constexpr std::uint8_t r_shift = 10, r1_shift = 6, r2_shift = 3;  // the fields' places in Ir
  decoded_row d{};
  switch (highest(row, 12, 14)) {
    case 12: d.select_shift = r_shift; break;
    case 13: d.select_shift = r1_shift; break;
    case 14: d.select_shift = r2_shift; break;
  }
  d.source = highest(row, 5, 11);
  for (int pos = 0; pos <= 4; ++pos) d.dests |= static_cast<std::uint8_t>(set(row, pos) << pos);
  d.load_muxi1 = set(row, 15);
  switch (highest(row, 15, 17)) {
    case 15:
    case 16: d.p1_shift = r1_shift; break;
    case 17: d.p1_shift = r2_shift; break;
  }
  d.p2 = highest(row, 18, 19);
  switch (highest(row, 20, 23)) {
    case 20: d.alu = 'p'; break;
    case 21: d.alu = '+'; break;
    case 22: d.alu = '-'; break;
    case 23: d.alu = 'i'; break;
  }
  d.read = set(row, 24);
  d.write = set(row, 25);
  d.count_pc = set(row, 26);
  // Position 30 overrides 27 and 29; 27 jumps whatever 29's condition; 28 does nothing.
  d.next = set(row, 30)   ? decoded_row::dispatch
           : set(row, 27) ? decoded_row::jump
           : set(row, 29) ? decoded_row::jump_unless
                          : decoded_row::step;
  d.target = static_cast<std::uint8_t>(ugoto(row));
  if (d.select_shift != 0 || d.source != 0 || d.dests != 0) d.groups |= decoded_row::bus_group;
  if (d.load_muxi1 || d.p1_shift != 0 || d.p2 != 0 || d.alu != 0) {
    d.groups |= decoded_row::alu_group;
  }
  if (d.read || d.write || d.count_pc) d.groups |= decoded_row::memory_group;
  return d;
}

decoded_store decode_control_store(const Machine& m) {
  decoded_store store;
  for (int i = 0; i < control_store_rows; ++i) store.rows[i] = decode_row(m.ms[i]);
  return store;
}

}  // namespace mpsim
