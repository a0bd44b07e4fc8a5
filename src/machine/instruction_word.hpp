// The instruction word: bits 15..0 of a machine word, in two formats that the op field chooses.
//
//   format A (op 0..6)   op 15..13   r 12..10     ads 9..0
//   format B (op 7)      op 15..13   xop 12..9    r1 8..6   r2 5..3   low field 2..0
//
// Bits 31..16 take no part. The machine, the loader, the program assembler, the microcode
// parser, the debugger, the prover and the native code all read and build the word here.
#pragma once

#include <cstdint>

#include "machine/word.hpp"

namespace mpsim {

// A field of the word: `bits` bits from bit `low_bit` up. Its mask lies within bits 15..0, so
// bits 31..16 never reach a field and no field is negative.
struct ir_field {
  int low_bit, bits;
  constexpr word mask() const { return ((1 << bits) - 1) << low_bit; }  // in place
  constexpr int high_bit() const { return low_bit + bits - 1; }
  constexpr word of(word ir) const { return (ir & mask()) >> low_bit; }
  constexpr word largest() const { return (1 << bits) - 1; }
};

constexpr ir_field op_field{13, 3};
constexpr ir_field r_field{10, 3}, ads_field{0, 10};                                  // format A
constexpr ir_field xop_field{9, 4}, r1_field{6, 3}, r2_field{3, 3}, low_field{0, 3};  // format B

constexpr word format_b_op = 7;  // the op of every format B word

// The bits that the fields read (15..0): two words equal in them do the same in every row.
constexpr word field_bits = op_field.mask() | r_field.mask() | ads_field.mask();

constexpr word IRop(word ir) { return op_field.of(ir); }
constexpr word IRr(word ir) { return r_field.of(ir); }
constexpr word IRads(word ir) { return ads_field.of(ir); }
constexpr word IRxop(word ir) { return xop_field.of(ir); }
constexpr word IRr1(word ir) { return r1_field.of(ir); }
constexpr word IRr2(word ir) { return r2_field.of(ir); }
constexpr word IRlow(word ir) { return low_field.of(ir); }

// Only xop 7 carries a low field: the loader reads one for xop 7 alone, and builds every other
// format B word with 0 there.
constexpr bool carries_low_field(word xop) { return xop == 7; }

// The word that an instruction record "i op x y [z [low]]" stores: format A from op, r, ads;
// format B from xop, r1, r2 and, where the xop carries one, the low field. Operands are not
// masked, so a wide or negative one also sets the bits above its field, as the loader does.
constexpr word pack_instruction(word op, word x, word y, word z, word low) {
  auto at = [](word v, ir_field f) { return static_cast<std::uint32_t>(v) << f.low_bit; };
  if (op != format_b_op)
    return static_cast<word>(at(op, op_field) | at(x, r_field) | at(y, ads_field));
  return static_cast<word>(at(op, op_field) | at(x, xop_field) | at(y, r1_field) | at(z, r2_field) |
                           (carries_low_field(x) ? at(low, low_field) : 0));
}

// `ir` with `field` set to `value` (cut to the field), its other bits kept.
constexpr word with_field(word ir, ir_field field, word value) {
  return (ir & ~field.mask()) | ((value << field.low_bit) & field.mask());
}

}  // namespace mpsim
