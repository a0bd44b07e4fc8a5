// Going to where a name is defined and used, and the outline of a file.
#include "lsp/features.hpp"
#include "source/lexer.hpp"

namespace mpsim {

namespace {

// The result may be a definition or a use; callers take its name from it and search the lists
// again.
const name_place* label_at(const analysis& a, int line, int column) {
  const name_place* n = place_at(a.names.labels, line, column);
  return n != nullptr ? n : place_at(a.names.label_uses, line, column);
}

// A mnemonic that a program or a test file uses, at the place.
const name_place* mnemonic_at(const analysis& a, int line, int column) {
  // In microcode the mnemonics are declarations, so a request on one finds nothing here.
  return a.kind == file_kind::microcode ? nullptr : place_at(a.names.mnemonics, line, column);
}

// The end is one past the last byte, so an empty line gives the empty range from column 1 to 1.
json whole_line(const Source& source, int line) {
  return range_of(source, line, 1, static_cast<int>(source.line(line).size()) + 1);
}

// The protocol wants selectionRange to lie within range, which holds as the name stands on the
// line that range covers.
json symbol(const Source& source, const name_place& p, int kind, const std::string& detail) {
  json s = {{"name", p.name},
            {"kind", kind},
            {"range", whole_line(source, p.line)},
            {"selectionRange", range_of(source, p.line, p.column, p.column + p.length)}};
  if (!detail.empty()) s["detail"] = detail;
  return s;
}

}  // namespace

// A label is sought in this file only, and a use without a definition ends in null there, without
// being tried as a mnemonic. A mnemonic leads to the instruction set's file, provided the analysis
// has one with a URI.
json definition_at(const analysis& a, const std::string& uri, text_position at) {
  const auto [line, column] = source_place(a.source, at);
  if (const name_place* n = label_at(a, line, column)) {
    for (const name_place& l : a.names.labels)
      if (l.name == n->name) return location_of(uri, a.source, l);
    return nullptr;
  }
  // The instruction set is indexed anew for each request, and the first declaration that matches
  // is the answer.
  if (const name_place* m = mnemonic_at(a, line, column); m && a.isa && !a.isa->uri.empty()) {
    for (const name_place& d : index_names(*a.isa->source, file_kind::microcode).mnemonics)
      if (same_letters(d.name, m->name)) return location_of(a.isa->uri, *a.isa->source, d);
  }
  return nullptr;
}

// Finds places in this file only, definitions before uses, and gives an empty array rather than
// null when nothing is there. For a mnemonic `with_declaration` plays no part, since its
// declaration is in the instruction set.
json references_at(const analysis& a, const std::string& uri, text_position at,
                   bool with_declaration) {
  const auto [line, column] = source_place(a.source, at);
  json out = json::array();
  if (const name_place* n = label_at(a, line, column)) {
    const std::string name = n->name;
    if (with_declaration) {
      for (const name_place& l : a.names.labels)
        if (l.name == name) out.push_back(location_of(uri, a.source, l));
    }
    for (const name_place& u : a.names.label_uses)
      if (u.name == name) out.push_back(location_of(uri, a.source, u));
  } else if (const name_place* m = mnemonic_at(a, line, column)) {
    for (const name_place& u : a.names.mnemonics)
      if (same_letters(u.name, m->name)) out.push_back(location_of(uri, a.source, u));
  }
  return out;
}

json symbols_of(const analysis& a) {
  json out = json::array();
  if (a.kind == file_kind::microcode) {
    for (const name_place& m : a.names.mnemonics) {
      std::string detail;
      // Forms are matched to declarations by line, not by name.
      for (const instruction_form& f : a.assembled.instructions)
        if (f.line == m.line) detail = f.slot_text();
      out.push_back(symbol(a.source, m, 12, detail));  // Function
    }
  }
  if (a.kind != file_kind::tests) {
    for (const name_place& l : a.names.labels) {
      std::string detail;
      // The row is shown only if the file has no errors and the label has a row of 0 or more;
      // otherwise the symbol has no detail.
      for (const source_row& r : a.assembled.rows) {
        for (const label& named : r.labels)
          if (named.name == l.name && r.row >= 0 && !a.diagnostics.has_errors())
            detail = "row " + std::to_string(r.row);
      }
      out.push_back(symbol(a.source, l, 14, detail));  // Constant
    }
  }
  for (const name_place& t : a.names.tests) {
    json s = symbol(a.source, t, 6, "");  // Method
    for (int end = t.line + 1; end <= a.source.line_count(); ++end) {
      const TokenLine tl = tokenize(a.source.line(end));
      if (!tl.tokens.empty() && tl.tokens[0].is("end") && tl.tokens.size() == 1) {
        // This sets the start at column 1 of the test's line; its end is replaced at once by the
        // end of the "end" line.
        s["range"] = range_of(a.source, t.line, 1, 1);
        s["range"]["end"] = whole_line(a.source, end)["end"];
        break;
      }
    }
    out.push_back(s);
  }
  return out;
}

}  // namespace mpsim
