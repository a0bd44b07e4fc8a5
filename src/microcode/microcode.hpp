// A microprogram as its source describes it: rows of named actions with labels and places,
// and the instructions that its dispatch entries implement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/decode.hpp"
#include "machine/machine.hpp"
#include "machine/positions.hpp"
#include "machine/row_model.hpp"

namespace mpsim {

// Where a jump goes, as the source names it.
struct jump_target {
  enum kind_t { none, label, entry, row } kind = none;
  std::string name;  // of a label
  int number = 0;    // a row, or the op or xop of an entry
  bool xop = false;  // an entry: op or xop
  int line = 0, column = 0;
};

struct label {
  std::string name;  // "fetch", or "op 3" for an entry
  std::optional<decode_slot> entry;
  int line, column;
};

struct source_row {
  int line = 0, column = 0;  // where its actions begin
  std::string text;          // labels and actions as written, for the control store file
  std::vector<label> labels;
  int fixed_row = -1;  // from @N or a dispatch entry
  int fixed_line = 0, fixed_column = 0;
  position_mask mask = 0;            // every position but the next-address field
  jump_target target;                // of position 27 or 29
  int row = -1;                      // where placement puts it
  std::vector<std::string> allowed;  // rules that "# allow: RULE ..." silences on this row
  // Without goto or decode the machine goes on to the next row (goto-unless does when its
  // condition holds).
  bool falls_through() const {
    const action next = model_of(mask).next;
    return next == action::next_step || next == action::next_jump_unless;
  }
};

// The fields of an instruction that an operand fills or a form fixes: c is the r field read as
// a condition, n the ads field read as a number rather than an address.
enum class instruction_field { r, c, ads, n, r1, r2, k };

constexpr bool is_ads(instruction_field f) {
  return f == instruction_field::ads || f == instruction_field::n;
}
// The largest value of a field: 1023 for ads, 7 for the others.
constexpr int field_limit(instruction_field f) { return is_ads(f) ? 1023 : 7; }

// An instruction that a dispatch entry implements, as `.instruction` declares it: its
// mnemonic, its operands in the order written, the fields it fixes, its clocks.
struct instruction_form {
  std::string mnemonic;
  decode_slot entry;
  std::vector<instruction_field> operands;
  std::vector<std::pair<instruction_field, int>> fixed;
  std::optional<int> clocks;
  int line = 0;

  // The r1 that a form of the trap fixes: the trap's forms differ by it.
  std::optional<int> trap_code() const {
    if (!entry.is_trap()) return std::nullopt;
    for (const auto& [field, value] : fixed)
      if (field == instruction_field::r1) return value;
    return std::nullopt;
  }
  // "op 2", "xop 8 with r1 = 1"
  std::string slot_text() const {
    const std::optional<int> code = trap_code();
    return slot_name(entry) + (code ? " with r1 = " + std::to_string(*code) : "");
  }
};

// The mnemonics that `forms` declare for the entry `slot`: "ADD", "STOP/PRINT"; "" for none.
inline std::string mnemonics_of(const std::vector<instruction_form>& forms, decode_slot slot) {
  std::string names;
  for (const instruction_form& f : forms)
    if (f.entry.index() == slot.index()) names += (names.empty() ? "" : "/") + f.mnemonic;
  return names;
}

struct microprogram {
  std::vector<source_row> rows;  // at most 35: one past what the control store holds
  int more_rows = 0;             // the rows of the source past those, counted only
  std::vector<instruction_form> instructions;
  // The assembled control store, the rows in use (up to the last), and the source row of
  // each control store row (-1: none).
  char ms[control_store_rows][row_positions] = {};
  int count = 0;
  int source_of[control_store_rows];
};

}  // namespace mpsim
