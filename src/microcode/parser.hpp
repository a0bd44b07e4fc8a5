// Reads a microcode source (".mc"): one row per line, its labels, its place and its actions,
// and the `.instruction` declarations of the dispatch entries.
//
//   # comment
//   .instruction LOAD r, ads  op 0  clocks 6
//   fetch:  Mar <- Pc
//           read; Pc <- Pc + 1
//           Ir <- Mdr; decode
//   op 0:   Mar <- ads
//   @12     goto fetch unless cond
#pragma once

#include "microcode/microcode.hpp"
#include "source/diagnostics.hpp"
#include "source/source.hpp"

namespace mpsim {

// The rows and declarations of the source, in the order written; errors and warnings go to
// `diagnostics`.
microprogram parse_microcode(const Source& source, Diagnostics& diagnostics);

// The text of a field as an operand form writes it ("r1"), and the field of a name.
const char* field_name(instruction_field f);

}  // namespace mpsim
