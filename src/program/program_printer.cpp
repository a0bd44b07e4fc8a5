/*
 * Turns loaded memory back into assembler source in three passes. The first goes through the
 * loader's trace to learn which kind of record last stored at each address, the second finds the
 * stored addresses that instructions name, and the third writes the lines. The order matters,
 * because an instruction may name an address further on, and its label must be settled before that
 * line is written. The values come from the machine's memory; the trace only decides how they are
 * written.
 */
#include "program/program_printer.hpp"

#include "machine/instruction_word.hpp"

namespace mpsim {

namespace {

std::string padded(std::string s, std::size_t width) {
  // One space follows even a text as wide as the column, so a label cannot run into its mnemonic:
  // "L12:" is filled to 8 characters, a text of 8 becomes 9.
  s.resize(std::max(width, s.size() + 1), ' ');
  return s;
}

// The first form that gives exactly `w`, with its operands.
const instruction_form* form_of(const instruction_set& isa, word w, std::vector<int>& operands) {
  // The order of `isa.forms` decides when several forms match the same word. `operands` is written
  // only on a match.
  for (const instruction_form& f : isa.forms) {
    if (auto o = match(f, w)) {
      operands = *o;
      return &f;
    }
  }
  return nullptr;
}

// The record that stores exactly `w`, or "" when the loader's packing cannot give it.
std::string raw_record(word w) {
  if (w < 0 || w > 0xFFFF) return "";
  if (IRop(w) != format_b_op) {
    return "i " + std::to_string(IRop(w)) + " " + std::to_string(IRr(w)) + " " +
           std::to_string(IRads(w));
  }
  std::string s = "i 7 " + std::to_string(IRxop(w)) + " " + std::to_string(IRr1(w)) + " " +
                  std::to_string(IRr2(w));
  if (carries_low_field(IRxop(w))) return s + " " + std::to_string(IRlow(w));
  // This record has no place for the low field, so a nonzero one would be lost; "" makes the
  // caller write the word as data.
  return IRlow(w) == 0 ? s : "";
}

}  // namespace

std::string disassemble_object_program(const Machine& m, const object_program_trace& trace,
                                       const LoadResult& loaded, const instruction_set& isa,
                                       const std::string& file) {
  // What the last record that stored at each address was.
  char kind[memory_words] = {};
  bool traced = false;
  for (const tag_word_read& w : trace.words) {
    if ((w.tag == 'i' && w.instruction) || w.tag == 'w') {
      if (w.address >= 0 && w.address < memory_words) kind[w.address] = static_cast<char>(w.tag);
    }
    traced = traced || w.tag == 't';
  }
  // Labels for the addresses that instructions name, where something is stored.
  bool labelled[memory_words] = {};
  for (int a = 0; a < memory_words; ++a) {
    std::vector<int> operands;
    const instruction_form* f = kind[a] == 'i' ? form_of(isa, m.M[a], operands) : nullptr;
    if (f == nullptr) continue;
    for (std::size_t k = 0; k < f->operands.size(); ++k) {
      // An address where nothing was stored gets no label, as no line would carry it; the operand
      // is then written as a plain number.
      if (f->operands[k] == instruction_field::ads && kind[operands[k]] != 0)
        labelled[operands[k]] = true;
    }
  }
  auto label = [](int a) { return "L" + std::to_string(a); };

  std::string out =
      "# " + file + ", disassembled by mpsim-asm with the instructions of " + isa.name + "\n";
  // The address the next line falls on without an `.org`. Words stored at 0, 1 and 5 need only
  // one, `.org 5`, before the third.
  int next = 0;
  std::string data;  // a .word line being built
  auto end_data = [&] {
    if (!data.empty()) out += data + "\n";
    data.clear();
  };
  for (int a = 0; a < memory_words; ++a) {
    if (kind[a] == 0) continue;
    // A labelled word must begin a line, since `head` is written only at the start of one; a gap
    // or an instruction also ends the data line.
    if (a != next || labelled[a] || kind[a] == 'i') end_data();
    if (a != next) out += padded("", 8) + ".org " + std::to_string(a) + "\n";
    next = a + 1;
    const std::string head = padded(labelled[a] ? label(a) + ":" : "", 8);
    std::vector<int> operands;
    const instruction_form* f = kind[a] == 'i' ? form_of(isa, m.M[a], operands) : nullptr;
    const std::string raw = kind[a] == 'i' ? raw_record(m.M[a]) : "";
    if (f != nullptr) {
      std::string line = head + f->mnemonic;
      for (std::size_t k = 0; k < operands.size(); ++k) {
        const int v = operands[k];
        std::string text;
        switch (f->operands[k]) {
          case instruction_field::r:
          case instruction_field::r1:
          case instruction_field::r2: text = "R" + std::to_string(v); break;
          case instruction_field::c: text = condition_names[v]; break;
          case instruction_field::ads: text = kind[v] != 0 ? label(v) : std::to_string(v); break;
          case instruction_field::n:
          case instruction_field::k: text = std::to_string(v); break;
        }
        line += (k == 0 ? " " : ", ") + text;
      }
      out += line + "\n";
    } else if (!raw.empty()) {
      out += head + raw + "\n";
    } else if (data.empty() || data.size() > 60) {
      // The length is tested before a value is added, so a line may pass 60 characters by its last
      // value.
      end_data();
      data = head + ".word " + std::to_string(m.M[a]);
    } else {
      data += ", " + std::to_string(m.M[a]);
    }
  }
  end_data();
  // Keeps the loader's final ip where it is not the address just after the last stored word.
  if (loaded.ip != next) out += padded("", 8) + ".org " + std::to_string(loaded.ip) + "\n";
  if (m.core != 0)
    out +=
        padded("", 8) + ".dump " + std::to_string(m.start) + ", " + std::to_string(m.nbyte) + "\n";
  if (traced) out += padded("", 8) + ".trace\n";
  return out;
}

}  // namespace mpsim
