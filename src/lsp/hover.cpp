// What the editor shows over a word: an action's positions, a row's place in the flow, a
// label's row, an instruction's declaration and clocks, what a register field selects.
#include <algorithm>

#include "check/flow.hpp"
#include "lsp/features.hpp"
#include "microcode/actions.hpp"
#include "microcode/parser.hpp"
#include "source/lexer.hpp"

namespace mpsim {

namespace {

// The pointer leads into `p.rows`, so it holds only as long as `p` does. Where a label is defined
// twice, the first row wins.
const source_row* row_labelled(const microprogram& p, const std::string& name) {
  for (const source_row& r : p.rows) {
    for (const label& l : r.labels)
      if (l.name == name) return &r;
  }
  return nullptr;
}

const source_row* row_of_line(const microprogram& p, int line) {
  for (const source_row& r : p.rows)
    if (r.line == line) return &r;
  return nullptr;
}

// Several forms can share one entry, and their names are joined with "/". A slot that no form
// declares is shown by its slot name alone.
std::string mnemonic_of(const microprogram& p, decode_slot s) {
  std::string names;
  for (const instruction_form& f : p.instructions) {
    if (f.entry.index() == s.index() && names.find(f.mnemonic) == std::string::npos)
      names += (names.empty() ? "" : "/") + f.mnemonic;
  }
  return names.empty() ? slot_name(s) : names + " (" + slot_name(s) + ")";
}

// Row `row` in the flow: who reaches it and the clocks of the instructions it serves.
std::string row_text(const microprogram& p, int row) {
  const control_flow flow(p.ms, control_store_rows);
  std::vector<int> from;
  // There is no list of predecessors, so each row that isn't empty is asked for its successors,
  // and those that lead to `row` are collected.
  for (int r = 0; r < control_store_rows; ++r) {
    if (flow.empty(r)) continue;
    const std::vector<int> next = flow.successors(r);
    if (std::find(next.begin(), next.end(), row) != next.end()) from.push_back(r);
  }
  std::string text = "row " + std::to_string(row);
  text += from.empty()
              ? ", reached from no row"
              : ", reached from row" + std::string(from.size() > 1 ? "s " : " ") + rows_list(from);
  if (flow.rows_from(0)[static_cast<std::size_t>(row)]) text += "\n\nin the fetch";
  for (decode_slot s : decode_slots) {
    // The bounds test comes first, because a slot's row may lie outside the control store and is
    // then no row to ask the flow about.
    if (s.row() >= control_store_rows || flow.empty(s.row())) continue;
    if (!flow.rows_from(s.row())[static_cast<std::size_t>(row)]) continue;
    text += "\n\nin " + mnemonic_of(p, s) + ": " + flow.instruction_clocks(s).text() + " clocks";
  }
  return text;
}

std::string positions_text(position_mask mask) {
  std::string text;
  for (const position& p : positions) {
    // The bits of the next address field are left out of the list; the other positions set in the
    // mask are shown.
    if (!has(mask, p.number) || p.group == position_group::next_address_field) continue;
    text += "\n- " + std::to_string(p.number) + " `" + std::string(p.name) + "` (" +
            std::string(group_name(p.group)) + "): " + std::string(p.meaning);
  }
  return text;
}

// Bits of Ir that a field takes.
const char* field_bits(std::string_view field) {
  if (field == "r") return "bits 12..10 of Ir (format A)";
  if (field == "r1") return "bits 8..6 of Ir (format B)";
  if (field == "r2") return "bits 5..3 of Ir (format B)";
  return "";
}

// The general meaning comes first, then one paragraph for each instruction whose rows reach this
// one, since the same field can be an operand in one and a fixed register in another. With no row,
// or one without a place, only the general meaning is given.
std::string field_text(const microprogram& p, const source_row* row, std::string_view field) {
  std::string text =
      "`" + std::string(field) + "`: the register that " + field_bits(field) + " selects";
  if (row == nullptr || row->row < 0) return text;
  const control_flow flow(p.ms, control_store_rows);
  for (const instruction_form& f : p.instructions) {
    if (f.entry.row() >= control_store_rows || flow.empty(f.entry.row())) continue;
    if (!flow.rows_from(f.entry.row())[static_cast<std::size_t>(row->row)]) continue;
    // Operands are counted from 1 in the text: a field found at index 0 is "its operand 1".
    const auto k = std::find_if(f.operands.begin(), f.operands.end(),
                                [&](instruction_field o) { return field_name(o) == field; });
    if (k != f.operands.end()) {
      text +=
          "\n\nin " + f.mnemonic + ": its operand " + std::to_string(k - f.operands.begin() + 1);
    } else {
      // The field is not an operand here, so the declaration may fix its value. If it does
      // neither, the instruction adds nothing.
      for (const auto& [fixed, value] : f.fixed)
        if (field_name(fixed) == field)
          text += "\n\nin " + f.mnemonic + ": R" + std::to_string(value);
    }
  }
  return text;
}

// `source` must be the text that `p` was assembled from, because `f.line` is looked up in it. The
// declared clocks and those counted from the rows stand side by side, so that a difference shows.
std::string declaration_text(const Source& source, const microprogram& p,
                             const instruction_form& f) {
  std::string text = "```\n" + std::string(source.line(f.line)) + "\n```\n\n" + f.slot_text() +
                     ", format " + (f.entry.xop ? "B" : "A");
  if (f.clocks) text += ", declared " + std::to_string(*f.clocks) + " clocks";
  if (f.entry.row() < control_store_rows) {
    const control_flow flow(p.ms, control_store_rows);
    text += ", " + flow.instruction_clocks(f.entry).text() + " clocks as its rows run";
  }
  return text;
}

json answer(const Source& source, int line, const Token& t, const std::string& text) {
  return {{"contents", {{"kind", "markdown"}, {"value", text}}},
          {"range", range_of(source, line, t.column, t.column + static_cast<int>(t.text.size()))}};
}

// A label where it is defined or used.
const name_place* name_at(const name_index& names, int line, int column) {
  const name_place* n = place_at(names.labels, line, column);
  return n != nullptr ? n : place_at(names.label_uses, line, column);
}

// Both ends count, so a cursor just after a word still finds it. Where two tokens touch, the left
// one wins: in "R[" column 2 gives "R".
const Token* token_at(const std::vector<Token>& t, int column) {
  for (const Token& token : t)
    if (column >= token.column && column <= token.column + static_cast<int>(token.text.size()))
      return &token;
  return nullptr;
}

// Tries the most specific meaning first: a label, then a declaration line, then a register field,
// then the whole action. Row numbers and flow are shown only for a file without errors, as
// `placed` says; a label or an action can still be explained without them.
json microcode_hover(const analysis& a, int line, const std::vector<Token>& t, const Token& at) {
  const microprogram& p = a.assembled;
  const bool placed = !a.diagnostics.has_errors();
  if (const name_place* n = name_at(a.names, line, at.column)) {
    const source_row* r = row_labelled(p, n->name);
    if (r == nullptr) return nullptr;
    return answer(a.source, line, at,
                  "`" + n->name + "`: " + (placed ? row_text(p, r->row) : "a label"));
  }
  if (!t.empty() && t[0].is(".instruction")) {
    for (const instruction_form& f : p.instructions) {
      if (f.line == line && placed) {
        return answer(a.source, line, at, declaration_text(a.source, p, f));
      }
    }
    return nullptr;
  }
  const source_row* row = row_of_line(p, line);
  if (row == nullptr) return nullptr;
  if (at.is("r") || at.is("r1") || at.is("r2"))
    return answer(a.source, line, at, field_text(p, placed ? row : nullptr, at.text));
  // The action around the word: from the ";" before it to the one after.
  std::size_t begin = 0, end = t.size();
  // In "loop: Mar <- Pc; goto x" the tokens are numbered from 0. On "Pc", the ":" sets `begin` to
  // 2 and the ";" sets `end` to 5; on "goto", the ";" moves `begin` to 6 and `end` stays 8. The
  // token after "@" is part of the row's place, so an action begins after it.
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].column > at.column) {
      if (t[i].is(";")) {
        end = i;
        break;
      }
    } else if (t[i].is(";") || t[i].is(":") || (i > 0 && t[i - 1].is("@"))) {
      begin = i + 1;
    }
  }
  // The order matters: after a closing ";" `begin` can equal the number of tokens, and `t[begin]`
  // would then read past the end.
  if (begin >= end || t[begin].column < row->column) return nullptr;
  row_actions actions;
  // Hovering must not add messages to the file. An action that doesn't parse only loses its own
  // text; the row's part may still follow.
  Diagnostics ignored;
  std::string text;
  if (parse_action(t, begin, end, line, actions, ignored)) {
    text = "`" + joined(t, begin, end) + "`" + positions_text(actions.mask()) + "\n\n";
  }
  if (placed && row->row >= 0) text += row_text(p, row->row);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.empty() ? nullptr : answer(a.source, line, at, text);
}

// The operand of a program statement at `at`: its index among the operands.
int operand_index(const std::vector<Token>& t, std::size_t head, const Token& at) {
  // Counts the commas between the mnemonic and the word: in "Add R1, R2" the word "R2" has one
  // before it, so its index is 1. The end is found by address, so `at` must be an element of `t`,
  // not a copy.
  int k = 0;
  for (std::size_t i = head + 1; i < t.size() && &t[i] != &at; ++i) k += t[i].is(",");
  return k;
}

// Labels are answered first, since they need no instruction set. The rest depends on the line's
// mnemonic: the word is either the mnemonic itself or is matched to an operand by its place.
json program_hover(const analysis& a, int line, const std::vector<Token>& t, const Token& at) {
  if (const name_place* n = name_at(a.names, line, at.column)) {
    for (const name_place& l : a.names.labels) {
      if (l.name != n->name) continue;
      // The address comes from a record made on the label's own line. Without one, as when the
      // program didn't assemble, the label's line is given instead.
      for (const object_record& r : a.program.records) {
        if (r.line == l.line && (r.tag == 'i' || r.tag == 'w'))
          return answer(a.source, line, at,
                        "`" + l.name + "`: address " + std::to_string(r.address));
      }
      return answer(a.source, line, at, "`" + l.name + "`, line " + std::to_string(l.line));
    }
  }
  if (!a.isa || !a.isa->isa) return nullptr;
  const name_place* m = nullptr;
  for (const name_place& p : a.names.mnemonics)
    if (p.line == line) m = &p;
  if (m == nullptr) return nullptr;
  const instruction_form* f = a.isa->isa->find(m->name);
  if (f == nullptr) return nullptr;
  if (m->contains(line, at.column))
    return answer(a.source, line, at, declaration_text(*a.isa->source, a.isa->assembled, *f));
  // Labels may stand before the mnemonic, so its token is found by column and the operands are
  // counted from there.
  std::size_t head = 0;
  while (head < t.size() && t[head].column != m->column) ++head;
  const int k = operand_index(t, head, at);
  // Words beyond the declared operands, and tokens that aren't names, such as numbers, get no
  // answer.
  if (k >= static_cast<int>(f->operands.size()) || at.kind != token_kind::name) return nullptr;
  const std::string field = field_name(f->operands[static_cast<std::size_t>(k)]);
  if (field != "r" && field != "r1" && field != "r2") return nullptr;
  return answer(a.source, line, at,
                "`" + std::string(at.text) + "`: the " + field + " field of " + f->mnemonic + ", " +
                    field_bits(field) + "; its rows read it as `R[" + field + "]`");
}

}  // namespace

json hover_at(const analysis& a, text_position place) {
  const auto [line, column] = source_place(a.source, place);
  // A place after the last line has no text to tokenize.
  if (line > a.source.line_count()) return nullptr;
  const TokenLine tl = tokenize(a.source.line(line));
  const Token* at = token_at(tl.tokens, column);
  if (at == nullptr) return nullptr;
  if (a.kind == file_kind::microcode) return microcode_hover(a, line, tl.tokens, *at);
  // Test files come here too. They have no assembled program, so this gives them mnemonics and
  // operands from their instruction set, but no addresses.
  return program_hover(a, line, tl.tokens, *at);
}

}  // namespace mpsim
