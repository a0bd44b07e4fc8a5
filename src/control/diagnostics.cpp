#include "control/diagnostics.hpp"

#include <iterator>

#include "io/format.hpp"
#include "machine/instruction_word.hpp"
#include "machine/positions.hpp"

namespace mpsim {

void printout(const Machine& m, Console& out) {
  for (int i = 0; i < control_store_rows; ++i) {
    char* p = put_dec(out.line(), i, 2);
    p = put_text(p, "  ");
    for (int j = 0; j < row_positions; ++j) {
      // A byte that prints nothing (the zero bytes of an unfilled position, the line feed of a
      // short row line) shows as '.', so that every row stays on its line.
      const unsigned char c = static_cast<unsigned char>(m.ms[i][j]);
      *p++ = c >= 32 && c < 127 ? static_cast<char>(c) : '.';
      if (listing_gap_after(j)) *p++ = ' ';
    }
    *p++ = '\n';
    out.end_line(p);
  }
}

void showms(const Machine& m, Console& out) {
  char* p = put_text(out.line(), "mpc ");
  p = put_dec(p, m.mpc);
  p = put_text(p, " ir ");
  if (IRop(m.Ir) == format_b_op) {
    p = put_text(p, "x:");
    p = put_dec(p, IRxop(m.Ir));
    *p++ = ':';
    p = put_dec(p, IRr1(m.Ir));
    *p++ = ':';
    p = put_dec(p, IRr2(m.Ir));
  } else {
    p = put_dec(p, IRop(m.Ir));
    *p++ = ':';
    p = put_dec(p, IRr(m.Ir));
    *p++ = ':';
    p = put_dec(p, IRads(m.Ir));
  }
  p = put_text(p, " pc ");
  p = put_dec(p, m.Pc);
  p = put_text(p, " mar ");
  p = put_dec(p, m.Mar);
  p = put_text(p, " mdr ");
  p = put_dec(p, m.Mdr);
  *p++ = '\n';
  out.end_line(p);
}

}  // namespace mpsim
