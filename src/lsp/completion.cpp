// What the editor offers to complete a word: the actions of a row, labels, mnemonics,
// registers, condition names and the words of a test file.
#include <set>

#include "lsp/features.hpp"
#include "microcode/actions.hpp"
#include "source/lexer.hpp"

namespace mpsim {

namespace {

// LSP completion item kinds.
constexpr int keyword = 14, function = 3, reference = 18, variable = 6, enum_member = 20;

// Every action of one transfer, as the assembler's describer spells it: each position alone,
// each bus source with each destination and register select, the ALU with its inputs.
const std::vector<std::string>& action_spellings() {
  static const std::vector<std::string> all = [] {
    std::set<std::string> unique;
    auto add = [&](position_mask m) {
      const std::vector<std::string> actions = describe_row(m | bit(27), "next");
      // One action and its "goto next"; none that loads a register with itself.
      if (actions.size() != 2) return;
      const std::size_t arrow = actions[0].find(" <- ");
      if (arrow == std::string::npos || actions[0].substr(0, arrow) != actions[0].substr(arrow + 4))
        unique.insert(actions[0]);
    };
    for (const position& p : positions) {
      if (p.group != position_group::next_address && p.group != position_group::next_address_field)
        add(bit(p.number));
    }
    // A bus transfer with or without a register select before it ("R[r1] <- Mdr").
    const position_mask selects[] = {0, bit(first_of(position_group::register_select)),
                                     bit(first_of(position_group::register_select) + 1),
                                     bit(last_of(position_group::register_select))};
    const position_group sources = position_group::bus_source;
    const position_group destinations = position_group::bus_destination;
    for (const position_mask select : selects) {
      for (int s = first_of(sources); s <= last_of(sources); ++s) {
        add(select | bit(s));
        for (int d = first_of(destinations); d <= last_of(destinations); ++d)
          add(select | bit(s) | bit(d));
      }
    }
    for (int alu = first_of(position_group::alu); alu <= last_of(position_group::alu); ++alu) {
      for (int p1 = first_of(position_group::p1_source); p1 <= last_of(position_group::p1_source);
           ++p1) {
        add(bit(alu) | bit(p1));
        for (int p2 = first_of(position_group::p2_source); p2 <= last_of(position_group::p2_source);
             ++p2)
          add(bit(alu) | bit(p1) | bit(p2));
      }
    }
    return std::vector<std::string>(unique.begin(), unique.end());
  }();
  return all;
}

json item(const std::string& label, int kind, const std::string& detail = "") {
  json i = {{"label", label}, {"kind", kind}};
  if (!detail.empty()) i["detail"] = detail;
  return i;
}

void add_labels(const analysis& a, json& out) {
  std::set<std::string> seen;
  for (const name_place& l : a.names.labels)
    if (seen.insert(l.name).second) out.push_back(item(l.name, reference, "label"));
}

void add_mnemonics(const analysis& a, json& out) {
  if (!a.isa || !a.isa->isa) return;
  for (const instruction_form& f : a.isa->isa->forms)
    out.push_back(item(f.mnemonic, function, std::string(a.isa->source->line(f.line))));
}

void add_registers(json& out) {
  for (int r = 0; r < 8; ++r) out.push_back(item("R" + std::to_string(r), variable, "register"));
}

void add_conditions(json& out) {
  for (const char* c : condition_names) out.push_back(item(c, enum_member, "condition"));
}

}  // namespace

json completion_at(const analysis& a, text_position at) {
  const auto [line, column] = source_place(a.source, at);
  const TokenLine tl = tokenize(a.source.line(line));
  // The word before the one being typed decides what may come.
  const Token* before = nullptr;
  for (const Token& t : tl.tokens) {
    if (t.column + static_cast<int>(t.text.size()) < column) before = &t;
  }
  json out = json::array();
  if (a.kind == file_kind::microcode) {
    if (before != nullptr && before->is("goto")) {
      add_labels(a, out);
      return out;
    }
    for (const std::string& s : action_spellings()) out.push_back(item(s, keyword, "action"));
    out.push_back(item("decode", keyword, "jump to the row of the instruction's op or xop"));
    out.push_back(item("goto", keyword, "jump to a label, or with unless cond, when it fails"));
    out.push_back(item(".instruction", keyword, "declare a dispatch entry's instruction"));
    return out;
  }
  if (a.kind == file_kind::program) {
    add_mnemonics(a, out);
    add_labels(a, out);
    add_registers(out);
    add_conditions(out);
    for (const char* d : {".isa", ".org", ".word", ".dump", ".trace", ".equ"})
      out.push_back(item(d, keyword, "directive"));
    return out;
  }
  if (a.kind == file_kind::tests) {
    if (before != nullptr && before->is("program")) {
      add_mnemonics(a, out);
      return out;
    }
    if (before != nullptr) {
      add_registers(out);
      add_conditions(out);
      for (const char* s : {"Pc", "Ir", "Mar", "Mdr", "T", "Z", "S", "mpc", "clocks",
                            "instructions", "end", "output", "unchanged"})
        out.push_back(item(s, variable));
      return out;
    }
    for (const char* k : {"isa", "test", "set", "program", "records", "run", "limit", "expect",
                          "todo", "skip", "points", "hidden", "end"})
      out.push_back(item(k, keyword));
  }
  return out;
}

}  // namespace mpsim
