#include "control/decode.hpp"

#include <atomic>

#include "control/alu.hpp"

namespace mpsim {

decoded_row decode_row(const Row& row) {
  const row_model model = model_of(row);
  decoded_row d{};
  int n = 0;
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

decoded_store decode_control_store(const Machine& m) {
  static std::atomic<std::uint64_t> decoded{0};
  decoded_store store;
  for (int i = 0; i < control_store_rows; ++i) store.rows[i] = decode_row(m.ms[i]);
  store.id = ++decoded;
  return store;
}

}  // namespace mpsim
