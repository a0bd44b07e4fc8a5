// The canonical layout of a microcode source or a program: labels in a field of eight
// columns, the words of a line one blank apart (none inside "R[r1]", "@12", "-2" or before a
// comma), the actions of a row "; " apart, the columns of the .instruction lines as the
// bundled set has them (the comment at column 49), a program's comments at column 29, a
// row's three blanks after its text. Comment lines and
// blank lines stay as they are. A layout that would assemble to anything else is not offered.
#include <cstring>

#include "lsp/features.hpp"
#include "microcode/assembler.hpp"
#include "source/lexer.hpp"

namespace mpsim {

namespace {

bool unary_place(const Token* before) {
  return before == nullptr || before->is(",") || before->is("(") || before->is("[") ||
         before->is("=") || before->is("<-");
}

}  // namespace

std::string joined(const std::vector<Token>& t, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) {
      const Token& prev = t[i - 1];
      const Token* before = i - 1 > from ? &t[i - 2] : nullptr;
      const bool tight = t[i].is(",") || t[i].is(";") || t[i].is(":") || t[i].is("]") ||
                         t[i].is(")") || (t[i].is("[") && prev.kind == token_kind::name) ||
                         prev.is("[") || prev.is("(") || prev.is("@") ||
                         ((prev.is("-") || prev.is("+")) && unary_place(before));
      if (!tight) out += ' ';
    }
    out += t[i].text;
  }
  return out;
}

namespace {

std::string padded(std::string s, std::size_t width) {
  s += std::string(s.size() < width ? width - s.size() : 1, ' ');
  return s;
}

// How many tokens at the start of a line are its labels and place.
std::size_t label_tokens(const std::vector<Token>& t, bool program) {
  std::size_t i = 0;
  for (;;) {
    if (i + 1 < t.size() && t[i].kind == token_kind::name && t[i + 1].is(":")) {
      i += 2;
    } else if (!program && i + 2 < t.size() && (t[i].is("op") || t[i].is("xop")) &&
               t[i + 2].is(":")) {
      i += 3;
    } else if (!program && i + 1 < t.size() && t[i].is("@")) {
      i += 2;
    } else {
      return i;
    }
  }
}

std::string instruction_line(const std::vector<Token>& t) {
  std::size_t slot = 0;
  while (slot < t.size() && !t[slot].is("op") && !t[slot].is("xop")) ++slot;
  if (slot + 1 >= t.size()) return joined(t, 0, t.size());
  return padded(joined(t, 0, slot), 30) + padded(joined(t, slot, slot + 2), 7) +
         joined(t, slot + 2, t.size());
}

std::string row_line(const std::vector<Token>& t, bool program) {
  const std::size_t labels = label_tokens(t, program);
  std::string line = labels > 0 ? padded(joined(t, 0, labels), 8) : std::string(8, ' ');
  if (labels == t.size()) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  }
  if (program) return line + joined(t, labels, t.size());
  for (std::size_t begin = labels; begin < t.size();) {
    std::size_t end = begin;
    while (end < t.size() && !t[end].is(";")) ++end;
    line += (begin > labels ? "; " : "") + joined(t, begin, end);
    begin = end + 1;
  }
  return line;
}

std::string layout(const Source& source, bool program) {
  std::string out;
  for (int n = 1; n <= source.line_count(); ++n) {
    const std::string_view text = source.line(n);
    const TokenLine tl = tokenize(text);
    std::string line;
    if (tl.tokens.empty()) {
      line = std::string(text.substr(tl.comment_column > 0 ? 0 : text.size()));
    } else {
      const bool declaration = !program && tl.tokens[0].is(".instruction");
      line = declaration ? instruction_line(tl.tokens) : row_line(tl.tokens, program);
      if (tl.comment_column > 0) {
        line = padded(line, declaration ? 48
                            : program   ? 28
                                        : line.size() + 3) +
               std::string(text.substr(tl.comment_column - 1));
      }
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    out += line + '\n';
  }
  return out;
}

bool same_microcode(const microprogram& a, const microprogram& b) {
  if (std::memcmp(a.ms, b.ms, sizeof a.ms) != 0 || a.instructions.size() != b.instructions.size())
    return false;
  for (std::size_t i = 0; i < a.instructions.size(); ++i) {
    const instruction_form &x = a.instructions[i], &y = b.instructions[i];
    if (x.mnemonic != y.mnemonic || x.slot_text() != y.slot_text() || x.operands != y.operands ||
        x.clocks != y.clocks)
      return false;
  }
  return true;
}

bool same_program(const assembled_program& a, const assembled_program& b) {
  if (a.records.size() != b.records.size() || a.isa_path != b.isa_path) return false;
  for (std::size_t i = 0; i < a.records.size(); ++i) {
    const object_record &x = a.records[i], &y = b.records[i];
    if (x.tag != y.tag || x.operands != y.operands || x.address != y.address) return false;
  }
  return true;
}

// The place just past the end of a text.
text_position end_of(const Source& source) {
  const int lines = source.line_count();
  const std::string& text = source.text();
  if (!text.empty() && text.back() == '\n') return {lines, 0};
  return position_of(source.line(lines), lines, static_cast<int>(source.line(lines).size()) + 1);
}

}  // namespace

json formatting_of(const analysis& a) {
  const bool program = a.kind == file_kind::program;
  if (a.diagnostics.has_errors() || !(program || a.kind == file_kind::microcode))
    return json::array();
  const Source formatted(a.source.name(), layout(a.source, program));
  if (formatted.text() == a.source.text()) return json::array();
  Diagnostics d;
  if (program) {
    if (!a.isa || !a.isa->isa ||
        !same_program(assemble_program(formatted, *a.isa->isa, d), a.program) || d.has_errors())
      return json::array();
  } else if (!same_microcode(assemble_microcode(formatted, d), a.assembled) || d.has_errors()) {
    return json::array();
  }
  const text_position end = end_of(a.source);
  return json::array({{{"range",
                        {{"start", {{"line", 0}, {"character", 0}}},
                         {"end", {{"line", end.line}, {"character", end.character}}}}},
                       {"newText", formatted.text()}}});
}

}  // namespace mpsim
