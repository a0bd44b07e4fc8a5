/*
 * Packs operand values into an instruction word by a declared form, and reads a word back into
 * operands and text. Packing and matching both go through fields_of and pack, so a word matches a
 * form exactly when packing its operands by that form gives the word again. The forms come from
 * parsing a microcode source, either a file or the bundled one.
 */
#include "program/instruction_set.hpp"

#include <cctype>
#include <cstdio>

#include "machine/instruction_word.hpp"
#include "microcode/parser.hpp"

namespace mpsim {

const char* const condition_names[8] = {"al", "eq", "ne", "lt", "le", "ge", "pl", "nv"};

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

namespace {

// The value of each field of an instruction, by the fields of a format.
struct fields {
  int op = 0, r = 0, ads = 0, xop = 0, r1 = 0, r2 = 0, k = 0;
  // A condition shares the slot of r, and n that of ads: they are the same bits, read differently
  // by the form.
  int& of(instruction_field f) {
    switch (f) {
      case instruction_field::r:
      case instruction_field::c: return r;
      case instruction_field::ads:
      case instruction_field::n: return ads;
      case instruction_field::r1: return r1;
      case instruction_field::r2: return r2;
      case instruction_field::k: return k;
    }
    return r;
  }
};

fields fields_of(const instruction_form& form, const std::vector<int>& operands) {
  fields f;
  f.op = form.entry.xop ? format_b_op : form.entry.number;
  f.xop = form.entry.xop ? form.entry.number : 0;
  // Fixed values go in before the operands, so an operand of the same field would replace its
  // fixed value. What neither sets stays 0.
  for (const auto& [field, value] : form.fixed) f.of(field) = value;
  for (std::size_t i = 0; i < form.operands.size() && i < operands.size(); ++i) {
    f.of(form.operands[i]) = operands[i];
  }
  return f;
}

word pack(const fields& f) {
  return f.op != format_b_op ? pack_instruction(f.op, f.r, f.ads, 0, 0)
                             : pack_instruction(f.op, f.xop, f.r1, f.r2, f.k);
}

}  // namespace

// Forms are tried in order and the first match wins. The pointer goes into `forms`, so it holds
// while that vector is alive and unchanged.
const instruction_form* instruction_set::find(std::string_view mnemonic) const {
  for (const instruction_form& f : forms) {
    if (same_letters(f.mnemonic, mnemonic)) return &f;
  }
  return nullptr;
}

std::optional<instruction_set> instruction_set_of(const Source& source, Diagnostics& diagnostics) {
  microprogram p = parse_microcode(source, diagnostics);
  // This also sees errors that were in `diagnostics` before the call, so pass one without errors.
  if (diagnostics.has_errors()) return std::nullopt;
  return instruction_set{source.name(), std::move(p.instructions)};
}

std::optional<instruction_set> load_instruction_set(const std::string& path, const char* program) {
  if (path.empty())
    return load_instruction_set(Source("the bundled instruction set", bundled_isa_source));
  std::string error;
  const std::optional<Source> source = read_source(path, error);
  if (!source) {
    std::fprintf(stderr, "%s: %s: %s\n", program, path.c_str(), error.c_str());
    return std::nullopt;
  }
  return load_instruction_set(*source);
}

std::optional<instruction_set> load_instruction_set(const Source& source) {
  Diagnostics d;
  std::optional<instruction_set> isa = instruction_set_of(source, d);
  // Printed whether or not there is a result, so that messages which are not errors show too.
  d.print(stderr, source);
  return isa;
}

std::vector<word> instruction_record(const instruction_form& form,
                                     const std::vector<int>& operands) {
  const fields f = fields_of(form, operands);
  if (!form.entry.xop) return {f.op, f.r, f.ads};
  std::vector<word> record = {format_b_op, f.xop, f.r1, f.r2};
  // The loader reads a fifth operand for just these xops, so k is left out of the record for the
  // others.
  if (carries_low_field(f.xop)) record.push_back(f.k);
  return record;
}

std::optional<std::vector<int>> match(const instruction_form& form, word w) {
  std::vector<int> operands;
  for (instruction_field field : form.operands) {
    switch (field) {
      case instruction_field::r:
      case instruction_field::c: operands.push_back(IRr(w)); break;
      case instruction_field::ads:
      case instruction_field::n: operands.push_back(IRads(w)); break;
      case instruction_field::r1: operands.push_back(IRr1(w)); break;
      case instruction_field::r2: operands.push_back(IRr2(w)); break;
      case instruction_field::k: operands.push_back(IRlow(w)); break;
    }
  }
  // Packing again checks the bits that no operand covers: the opcode, the fixed fields and the
  // fields that must be 0. A word that differs in one of them is not of this form.
  if (pack(fields_of(form, operands)) != w) return std::nullopt;
  return operands;
}

std::string instruction_text(const instruction_set& isa, word ir) {
  // The order of the forms decides when several match: the first one names the word.
  for (const instruction_form& f : isa.forms) {
    if (auto operands = match(f, ir)) {
      std::string s = f.mnemonic;
      for (std::size_t k = 0; k < operands->size(); ++k) {
        const int v = (*operands)[k];
        const instruction_field field = f.operands[k];
        const bool reg = field == instruction_field::r || field == instruction_field::r1 ||
                         field == instruction_field::r2;
        s += (k == 0 ? " " : ", ") + (reg ? "R" + std::to_string(v)
                                      : field == instruction_field::c
                                          ? std::string(condition_names[v])
                                          : std::to_string(v));
      }
      return s;
    }
  }
  char text[32];
  if (IRop(ir) == format_b_op) {
    std::snprintf(text, sizeof text, "x:%d:%d:%d", IRxop(ir), IRr1(ir), IRr2(ir));
  } else {
    std::snprintf(text, sizeof text, "%d:%d:%d", IRop(ir), IRr(ir), IRads(ir));
  }
  return text;
}

}  // namespace mpsim
