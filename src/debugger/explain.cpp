#include "debugger/explain.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "control/alu.hpp"
#include "control/microstep.hpp"
#include "control/traps.hpp"
#include "machine/instruction_word.hpp"
#include "machine/row_model.hpp"
#include "microcode/actions.hpp"

namespace mpsim {

namespace {

// "the entry of CMP (xop 4): " where a row goes on, without decode, into the row that decode
// sends another instruction than `ir`'s to: a goto forgotten, most often.
std::string entry_of_another(const Session& s, word ir, word row) {
  for (const decode_slot& slot : decode_slots) {
    if (slot.row() != row || slot.index() == slot_of(ir)) continue;
    const std::string names = mnemonics_of(s.isa().forms, slot);
    return "the entry of " +
           (names.empty() ? slot_name(slot) : names + " (" + slot_name(slot) + ")") + ": ";
  }
  return "";
}

// Where the row goes, decided as the clock decides it: by the Ir that the row itself loads
// and the flags of its own ALU operation, so the row runs on a copy of the machine first.
std::string next_of_row(const Session& s, const Machine& m) {
  const row_model model = model_of(m.ms[m.mpc]);
  Machine after = m;
  after.trace = 0;
  std::string discarded;
  Console quiet(&discarded);
  run(after, s.store(), quiet, 1);
  const word next = next_microaddress(model, m.mpc, after.Ir, after.Z, after.S);
  const std::string then =
      next < control_store_rows
          ? "then " + entry_of_another(s, after.Ir, next) + "row " + std::to_string(next)
          : "then microaddress " + std::to_string(next) + ", the trap state";
  switch (model.next) {
    case action::next_dispatch:
      return "decode: " + s.instruction_text(after.Ir) + " goes on at microaddress " +
             std::to_string(next);
    case action::next_jump_unless: {
      const word cond = IRr(after.Ir);
      return "condition " + std::to_string(cond) + " (the r field) " +
             (testCc(after.Z, after.S, cond) ? "holds" : "fails") + ": " + then;
    }
    default: return then;
  }
}

}  // namespace

std::string explain(const Session& s, word row) {
  static Machine probe;  // a machine is too large for some stacks
  probe = s.machine();
  probe.mpc = row;
  const Machine& m = probe;
  if (m.mpc >= control_store_rows) {
    return ("microaddress " + std::to_string(m.mpc) + " is the trap state: " +
            (m.mpc == trap_state ? "trap code " + std::to_string(IRr1(m.Ir)) + " (r1 of Ir): " +
                                       (IRr1(m.Ir) == trap_stop    ? "stop"
                                        : IRr1(m.Ir) == trap_print ? "print R0, then row 0"
                                                                   : "undef opcode")
                                 : std::string("undef opcode")));
  }
  const position_mask mask = mask_of(m.ms[m.mpc]);
  const int field = field_of(mask);
  std::string text;
  // Each action, with the value that its source holds now.
  for (const std::string& a : describe_row(mask, std::to_string(field))) {
    std::string item = a;
    const std::size_t arrow = a.find("<- ");
    if (arrow != std::string::npos) {
      // Each register read is named with its value: T <- R[r1] - R[r2] (R1 = 5).
      std::string read = a.substr(arrow + 3);
      for (const auto& [name, reg] : {std::pair<const char*, int>{"R[r]", IRr(m.Ir)},
                                      {"R[r1]", IRr1(m.Ir)},
                                      {"R[r2]", IRr2(m.Ir)},
                                      {"R[rx]", m.rx & 7}}) {
        const std::string value =
            " (R" + std::to_string(reg) + " = " + std::to_string(m.R[reg]) + ")";
        for (std::size_t at = read.find(name); at != std::string::npos;
             at = read.find(name, at + 1)) {
          at += std::string_view(name).size();
          read.insert(at, value);
        }
      }
      std::optional<word> v;  // a source of its own, not a register
      if (read == "Pc") v = m.Pc;
      if (read == "Mar") v = m.Mar;
      if (read == "Mdr") v = m.Mdr;
      if (read == "T") v = m.T;
      if (read == "ads") v = IRads(m.Ir);
      if (read == "low") v = IRlow(m.Ir);
      if (read == "bus") v = m.bus;
      if (v) read += " (" + std::to_string(*v) + ")";
      item = a.substr(0, arrow + 3) + read;
      // Which register a destination field names: R[r] <- T is R2 <- T for xop 5.
      const std::string dest = a.substr(0, arrow == 0 ? 0 : arrow - 1);
      const int reg = dest == "R[r]"    ? IRr(m.Ir)
                      : dest == "R[r1]" ? IRr1(m.Ir)
                      : dest == "R[r2]" ? IRr2(m.Ir)
                                        : -1;
      if (reg >= 0) item.insert(dest.size(), " (R" + std::to_string(reg) + ")");
    }
    if (a.rfind("goto", 0) != 0 && a != "decode") text += (text.empty() ? "" : "; ") + item;
  }
  return "row " + std::to_string(m.mpc) + ": " + (text.empty() ? "nothing" : text) + "; " +
         next_of_row(s, m);
}

}  // namespace mpsim
