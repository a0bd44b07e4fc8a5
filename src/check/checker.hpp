// The checker: the files of a microprogram and its program, read by the machine's own readers,
// and what the machine would silently get wrong in them.
#pragma once

#include <optional>
#include <string>

#include "check/finding.hpp"
#include "check/flow.hpp"
#include "microcode/microcode.hpp"
#include "source/source.hpp"

namespace mpsim {

// What a microprogram's check leaves for the object program's and for the timing table.
struct checked_microprogram {
  std::optional<control_flow> flow;  // when it could be read
  std::string file;
  // The line of each row in its file (0: none), and the clocks that a source declares for
  // each entry (-1: none), by op 0..3 and then xop 0..8.
  std::int64_t line_of_row[control_store_rows] = {};
  int column_of_row[control_store_rows] = {};  // where the row's text begins
  int declared_clocks[decode_slot_count];
  std::string mnemonic[decode_slot_count];
};

// Each file is checked as it was read, once (a FIFO has no second reading).

// A control store file ("mpgm.txt"); `with_program`: an object program is checked with it,
// which decides which dispatch entries matter.
checked_microprogram check_control_store(const Source& file, bool with_program, findings& out);

// A microcode source: the assembler's errors and warnings, then the checks of the rows that it
// assembles to, at their source lines.
checked_microprogram check_microcode_source(const Source& source, bool with_program, findings& out);

// The checks of the rows that a microcode source assembled to without errors; `file` names
// it in the findings.
checked_microprogram check_assembled_microcode(const std::string& file, const microprogram& p,
                                               bool with_program, findings& out);

// What the assembler says of the rows it assembled, besides its own messages: the findings
// that need neither a run nor an object program, at their source lines. A field that the
// format of the instructions reaching a row lacks (format-field), and declared clocks that the
// rows' paths do not take (timing).
findings assembled_rows_findings(const std::string& file, const microprogram& p);

// An object program ("in.obj"), against the microprogram when there is one.
void check_object_program(const Source& file, const checked_microprogram* microprogram,
                          findings& out);

// The clocks of every instruction that decode reaches beside the time table's figure and the
// declared one, as lines of text; a "timing" finding where the figure is not within them.
std::string timing_report(const checked_microprogram& microprogram, findings& out);

}  // namespace mpsim
