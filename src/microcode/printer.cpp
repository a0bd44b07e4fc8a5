#include "microcode/printer.hpp"

#include "control/decode.hpp"
#include "machine/positions.hpp"
#include "microcode/actions.hpp"

namespace mpsim {

namespace {

// The dispatch entry that decode sends to `row`, as a label ("op 0", "xop 7"), or "".
std::string entry_label(int row) {
  for (decode_slot s : decode_slots) {
    if (s.row() == row) return slot_name(s);
  }
  return "";
}

std::string padded(std::string s, std::size_t width) {
  s.resize(std::max(width, s.size() + 1), ' ');
  return s;
}

}  // namespace

std::string disassemble_control_store(const Machine& m, const std::string& file,
                                      const row_labels& labels) {
  position_mask masks[control_store_rows];
  int used = 0;
  for (int row = 0; row < control_store_rows; ++row) {
    masks[row] = mask_of(m.ms[row]);
    used += masks[row] != 0;
  }
  // How a jump names each row: by its label where the row holds something, else by number.
  std::string name[control_store_rows];
  bool labelled[control_store_rows] = {};
  for (int row = 0; row < control_store_rows; ++row) {
    name[row] = entry_label(row);
    if (row == 0) name[row] = "fetch";
    if (!labels[row].empty()) name[row] = labels[row][0];
    labelled[row] = masks[row] != 0 && !name[row].empty();
  }
  for (int row = 0; row < control_store_rows; ++row) {
    if (!has(masks[row], pos_jump) && !has(masks[row], pos_jump_unless)) continue;
    const int target = field_of(masks[row]);
    if (masks[target] != 0 && !labelled[target]) {
      name[target] = "row" + std::to_string(target);
      labelled[target] = true;
    }
  }

  std::string out = "# " + file + ", disassembled by mpsim-asm: " + std::to_string(used) +
                    " rows hold positions\n";
  // A store that holds nothing is still a microprogram: its row 0 is written as an empty row,
  // so that the source assembles back to the same store.
  labelled[0] = labelled[0] || used == 0;
  for (int row = 0; row < control_store_rows; ++row) {
    if (masks[row] == 0 && (used > 0 || row > 0)) continue;
    const int target = field_of(masks[row]);
    const std::string target_name = labelled[target] ? name[target] : std::to_string(target);
    std::string prefix = labelled[row] ? name[row] + ":" : "";
    for (std::size_t k = 1; k < labels[row].size(); ++k) prefix += " " + labels[row][k] + ":";
    std::string line = padded(prefix, 8);
    line += padded("@" + std::to_string(row), 5);
    const std::vector<std::string> actions = describe_row(masks[row], target_name);
    for (std::size_t k = 0; k < actions.size(); ++k) line += (k > 0 ? "; " : "") + actions[k];
    out += (actions.empty() ? line + ";" : line) + "\n";
  }
  return out;
}

}  // namespace mpsim
