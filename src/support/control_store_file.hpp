// The control store file "mpgm.txt": a count line, then one row line per control store row.
#pragma once

#include <optional>

#include "machine/machine.hpp"
#include "support/text_file.hpp"

namespace mpsim {

// Fills the control store from row 0 on; rows past the count keep their zero bytes.
std::optional<InputError> readmpgm(Machine& m, TextFile& file);

}  // namespace mpsim
