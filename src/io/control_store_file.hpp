// The control store file "mpgm.txt": a count line, then one row line per control store row.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "io/text_file.hpp"
#include "machine/machine.hpp"

namespace mpsim {

// One read of the line reader: where it began, how many characters it took (a line feed
// included) and whether it ended at a line feed, rather than at the buffer's end or the file's.
struct line_read {
  std::int64_t line;
  int length;
  bool line_end;
};

// What the reader did, for the checker: the read of the count line and of each row.
struct control_store_trace {
  line_read count_line{};
  std::vector<line_read> rows;
};

// Fills the control store from row 0 on; rows past the count keep their zero bytes. With a
// trace, records every read.
std::optional<InputError> readmpgm(Machine& m, TextFile& file,
                                   control_store_trace* trace = nullptr);

}  // namespace mpsim
