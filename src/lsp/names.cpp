/*
 * Builds the index by handing the words of each line to the reader for the file's kind, which
 * appends the places it finds to one shared name_index. The readers know only columns, so
 * index_names gives the line to whatever each call added. A program's operands are all taken as
 * uses at first and sifted once the whole file is read, when its names are known. Lookups then run
 * over the finished lists with place_at.
 */
#include "lsp/names.hpp"

#include "source/lexer.hpp"

namespace mpsim {

namespace {

// The length comes from the token even when another name is given, so a test's place spans its
// quotes while its name lacks them. The line stays 0 until index_names sets it.
name_place at(const Token& t, std::string name = "") {
  return {name.empty() ? std::string(t.text) : std::move(name), 0, t.column,
          static_cast<int>(t.text.size())};
}

// "op 3", "xop 5" from the tokens at i, i + 1; the place spans both.
bool entry_at(const std::vector<Token>& t, std::size_t i, name_place& out) {
  if (i + 1 >= t.size() || !(t[i].is("op") || t[i].is("xop")) ||
      t[i + 1].kind != token_kind::number)
    return false;
  // The name has one space however the source spaces it, so an entry and a goto to it compare
  // equal. The length keeps the source's spacing: "op  3" with op at column 5 and 3 at column 9
  // gives 9 + 1 - 5 = 5.
  out = {std::string(t[i].text) + " " + std::string(t[i + 1].text), 0, t[i].column,
         t[i + 1].column + static_cast<int>(t[i + 1].text.size()) - t[i].column};
  return true;
}

void microcode_line(const std::vector<Token>& t, name_index& out) {
  if (t.empty()) return;
  if (t[0].is(".instruction")) {
    if (t.size() > 1 && t[1].kind == token_kind::name) out.mnemonics.push_back(at(t[1]));
    return;
  }
  std::size_t i = 0;
  // Several labels and entries may precede the actions, as in "fetch: op 3: ..."; the first token
  // that fits none of the forms ends the prefix.
  for (name_place entry{}; i < t.size();) {
    if (i + 1 < t.size() && t[i].kind == token_kind::name && t[i + 1].is(":")) {
      out.labels.push_back(at(t[i]));
      i += 2;
    } else if (entry_at(t, i, entry) && i + 2 < t.size() && t[i + 2].is(":")) {
      out.labels.push_back(entry);
      i += 3;
    } else if (t[i].is("@") && i + 1 < t.size()) {
      i += 2;
    } else {
      break;
    }
  }
  for (name_place entry{}; i + 1 < t.size(); ++i) {
    if (!t[i].is("goto")) continue;
    // An entry is tried before a plain name, as "op" alone would otherwise be taken for the label.
    if (entry_at(t, i + 1, entry)) {
      out.label_uses.push_back(entry);
    } else if (t[i + 1].kind == token_kind::name && !t[i + 1].is("unless")) {
      out.label_uses.push_back(at(t[i + 1]));
    }
  }
}

void program_line(const std::vector<Token>& t, name_index& out) {
  std::size_t i = 0;
  while (i + 1 < t.size() && t[i].kind == token_kind::name && t[i + 1].is(":")) {
    out.labels.push_back(at(t[i]));
    i += 2;
  }
  if (i == t.size()) return;
  const Token& head = t[i];
  if (head.is(".equ") && i + 1 < t.size() && t[i + 1].kind == token_kind::name) {
    out.labels.push_back(at(t[i + 1]));
    i += 2;
  } else if (head.kind == token_kind::name && head.text[0] != '.' && !head.is("i")) {
    out.mnemonics.push_back(at(head));
  }
  // After .equ at index 0 this starts at index 3, so the name being defined is not also counted as
  // a use.
  for (++i; i < t.size(); ++i) {
    if (t[i].kind == token_kind::name) out.label_uses.push_back(at(t[i]));
  }
}

void tests_line(const std::vector<Token>& t, name_index& out) {
  if (t.size() == 2 && t[0].is("test") && t[1].kind == token_kind::string) {
    out.tests.push_back(at(t[1], std::string(t[1].text.substr(1, t[1].text.size() - 2))));
  } else if (t.size() > 1 && t[0].is("program") && t[1].kind == token_kind::name) {
    out.mnemonics.push_back(at(t[1]));
  }
}

}  // namespace

name_index index_names(const Source& source, file_kind kind) {
  name_index out;
  for (int line = 1; line <= source.line_count(); ++line) {
    // Whatever lies past these sizes after the call came from this line.
    const std::size_t labels = out.labels.size(), uses = out.label_uses.size(),
                      mnemonics = out.mnemonics.size(), tests = out.tests.size();
    const TokenLine tl = tokenize(source.line(line));
    if (kind == file_kind::microcode) microcode_line(tl.tokens, out);
    if (kind == file_kind::program) program_line(tl.tokens, out);
    if (kind == file_kind::tests) tests_line(tl.tokens, out);
    for (std::size_t k = labels; k < out.labels.size(); ++k) out.labels[k].line = line;
    for (std::size_t k = uses; k < out.label_uses.size(); ++k) out.label_uses[k].line = line;
    for (std::size_t k = mnemonics; k < out.mnemonics.size(); ++k) out.mnemonics[k].line = line;
    for (std::size_t k = tests; k < out.tests.size(); ++k) out.tests[k].line = line;
  }
  // A program's operands name registers and conditions too: only names defined are uses.
  if (kind == file_kind::program) {
    // Done after the last line, so that a use above its definition is kept.
    std::erase_if(out.label_uses, [&](const name_place& use) {
      for (const name_place& l : out.labels)
        if (l.name == use.name) return false;
      return true;
    });
  }
  return out;
}

// A column just past a name's last byte still counts as in it, as a cursor there touches the name.
// The pointer is into `list` and lasts only while the list is unchanged.
const name_place* place_at(const std::vector<name_place>& list, int line, int column) {
  for (const name_place& p : list)
    if (p.contains(line, column)) return &p;
  return nullptr;
}

}  // namespace mpsim
