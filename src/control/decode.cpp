#include "control/decode.hpp"

namespace mpsim {

word ugoto(const Machine& m) {
  return 16 * set(m, 31) + 8 * set(m, 32) + 4 * set(m, 33) + 2 * set(m, 34) + set(m, 35);
}

word udecode(const Machine& m) {
  word op = IRop(m.Ir);
  if (op != 7) return udop[op];
  word xop = IRxop(m.Ir);
  return xop > 8 ? undefined_op_state : udxop[xop];
}

}  // namespace mpsim
