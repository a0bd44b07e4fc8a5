/*
 * Turns control store rows into the byte codes of the microstep loop, finds the row that follows
 * another, and words the reason why an op or xop has no row.
 */
#include "control/decode.hpp"

#include <atomic>

#include "control/alu.hpp"
#include "machine/instruction_word.hpp"

namespace mpsim {

decoded_row decode_row(const Row& row) {
  const row_model model = model_of(row);
  decoded_row d{};
  int n = 0;
  // With three actions, ops[0..2] hold them, ops[3] the next-address action and ops[4] its field;
  // the bytes after that stay zero.
  for (int i = 0; i < model.count; ++i) d.ops[n++] = static_cast<std::uint8_t>(model.actions[i]);
  d.ops[n++] = static_cast<std::uint8_t>(model.next);
  d.ops[n] = static_cast<std::uint8_t>(model.field);
  return d;
}

word next_microaddress(const row_model& r, int row, word ir, word Z, word S) {
  switch (r.next) {
    case action::next_dispatch: return udecode(ir);
    case action::next_jump: return r.field;
    case action::next_jump_unless: return testCc(Z, S, IRr(ir)) ? row + 1 : r.field;
    default: return row + 1;
  }
}

std::string why_no_row(bool xop, std::int64_t n, std::string_view written) {
  const std::string entry = (xop ? "xop " : "op ") + std::string(written);
  const std::optional<decode_slot> slot = slot_named(xop, n);
  // xop 8 has a slot, but its row, 34, lies past the control store, so it falls through to the
  // trap message.
  if (slot && slot->row() < control_store_rows) return "";
  if (slot) return entry + " has no row: decode sends it to the trap state 34";
  if (!xop && n > 3 && n < 7)
    return entry + " has no row: decode sends ops 4..6 to \"undef opcode\"";
  if (!xop)
    return entry + " is no dispatch entry: format A has op 0..3, format B is op 7 with its xop";
  if (n > 8 && n < 16) return entry + " has no row: decode sends xop 9..15 to \"undef opcode\"";
  return entry + " is no dispatch entry: the xop field has 4 bits, xop 0..15";
}

decoded_store decode_control_store(const Machine& m) {
  static std::atomic<std::uint64_t> decoded{0};
  decoded_store store;
  for (int i = 0; i < control_store_rows; ++i) store.rows[i] = decode_row(m.ms[i]);
  // The counter is shared by all threads and raised before use, so the first id is 1 and 0 can
  // stand for no store yet.
  store.id = ++decoded;
  return store;
}

}  // namespace mpsim
