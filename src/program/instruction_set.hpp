// An instruction set as a microcode source declares it: the mnemonic and operand form of
// each dispatch entry, and how an instruction word packs and unpacks by a form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "microcode/microcode.hpp"
#include "source/diagnostics.hpp"
#include "source/source.hpp"

namespace mpsim {

struct instruction_set {
  std::string name;  // the source it came from, for messages
  std::vector<instruction_form> forms;
  const instruction_form* find(std::string_view mnemonic) const;  // in any case
};

// The `.instruction` declarations of a microcode source; its errors go to `diagnostics`.
std::optional<instruction_set> instruction_set_of(const Source& source, Diagnostics& diagnostics);

// The source of the bundled instruction set, built into the programs.
extern const char bundled_isa_source[];

// The instruction set of the microcode source at `path`, or the bundled one when `path` is
// empty; what is wrong with the file goes to stderr under `program`'s name.
std::optional<instruction_set> load_instruction_set(const std::string& path, const char* program);
// The same of a source already read; its messages go to stderr.
std::optional<instruction_set> load_instruction_set(const Source& source);

// The record "i ..." that the loader packs into the instruction of `form` with the operand
// values in the order of form.operands (each within its field), the fixed fields and zeros.
std::vector<word> instruction_record(const instruction_form& form,
                                     const std::vector<int>& operands);

// The instruction in a word, in the set's mnemonics where a form matches ("ADD R1, R3"), else
// its fields ("x:9:1:2", "5:1:10").
std::string instruction_text(const instruction_set& isa, word ir);

// The operand values that give exactly `w` by `form`, if it does.
std::optional<std::vector<int>> match(const instruction_form& form, word w);

// Conditions of the r field by name, for `c` operands: al eq ne lt le ge pl nv.
extern const char* const condition_names[8];

// Mnemonics and condition names are the same whatever the case of their letters.
bool same_letters(std::string_view a, std::string_view b);

}  // namespace mpsim
