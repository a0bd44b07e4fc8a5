/*
 * Works out all that is known of an open file from its text. The words are indexed first, for
 * every kind of file; then the one branch for the file's kind assembles or parses it and fills its
 * part of the same analysis. A program or a test file first needs its instruction set, and goes no
 * further without one. Errors along the way become messages in the analysis, and what was found
 * before them stays.
 */
#include "lsp/analysis.hpp"

#include <filesystem>

#include "check/checker.hpp"
#include "microcode/assembler.hpp"
#include "program/program_assembler.hpp"
#include "source/lexer.hpp"
#include "testing/runner.hpp"
#include "testing/test_file.hpp"

namespace mpsim {

namespace {

// The set that a program's ".isa" or a test file's "isa" names, beside the file; else the
// bundled one. What goes wrong is said at `line` (the directive's) of `d`.
named_isa isa_named(const std::optional<std::string>& named, const std::string& path, int line,
                    const file_reader& read, Diagnostics& d) {
  named_isa out;
  if (!named) {
    out.source.emplace("the bundled instruction set", bundled_isa_source);
  } else {
    // A relative name starts from the file's own directory: "../x.mc" named in "/a/b/t.s" gives
    // "/a/x.mc". An absolute name replaces the directory.
    const std::filesystem::path isa_path =
        (std::filesystem::path(path).parent_path() / *named).lexically_normal();
    std::optional<std::string> text;
    std::string why = "cannot be read";
    // Without a path there is no directory to start from, so nothing is read and `why` keeps its
    // first wording.
    if (!path.empty()) text = read(isa_path.string(), why);
    if (!text) {
      d.error(line, 1, "the instruction set \"" + *named + "\" " + why);
      return out;
    }
    out.source.emplace(isa_path.string(), std::move(*text));
    out.uri = uri_of(isa_path.string());
  }
  // Kept apart from `d`, because these messages carry lines of the set's file, not of the file
  // that names it.
  Diagnostics isa_messages;
  out.assembled = assemble_microcode(*out.source, isa_messages);
  out.isa = instruction_set_of(*out.source, isa_messages);
  if (named && isa_messages.has_errors())
    d.error(line, 1, "the instruction set \"" + *named + "\" has errors");
  return out;
}

void analyse_microcode(analysis& a) {
  a.assembled = assemble_microcode(a.source, a.diagnostics);
  // The checker reads assembled rows, so it runs only where assembling gave no errors.
  if (!a.diagnostics.has_errors())
    check_assembled_microcode(a.source.name(), a.assembled, false, a.checks);
}

// The line of a program's ".isa", 0 when it has none.
int isa_line(const Source& source) {
  for (int n = 1; n <= source.line_count(); ++n) {
    for (const Token& t : tokenize(source.line(n)).tokens)
      if (t.is(".isa")) return n;
  }
  return 0;
}

void analyse_program(analysis& a, const std::string& path, const file_reader& read) {
  a.isa = isa_named(isa_directive(a.source), path, isa_line(a.source), read, a.diagnostics);
  if (a.isa->isa) a.program = assemble_program(a.source, *a.isa->isa, a.diagnostics);
}

void analyse_tests(analysis& a, const std::string& path, const file_reader& read) {
  test_file file = parse_test_file(a.source, a.diagnostics);
  a.isa = isa_named(file.isa, path, file.isa_line, read, a.diagnostics);
  // By now the diagnostics hold the parser's errors and those of the named set, so either kind
  // stops the cases from being prepared.
  if (a.isa->isa && !a.diagnostics.has_errors()) prepare_cases(file, *a.isa->isa, a.diagnostics);
}

}  // namespace

analysis analyse(const document& d, const file_reader& read) {
  const std::string path = path_of(d.uri);
  analysis a{Source(path.empty() ? d.uri : path, d.text), d.kind, {}, {}, {}, {}, {}, {}};
  a.names = index_names(a.source, d.kind);
  if (d.kind == file_kind::microcode) analyse_microcode(a);
  if (d.kind == file_kind::program) analyse_program(a, path, read);
  if (d.kind == file_kind::tests) analyse_tests(a, path, read);
  return a;
}

}  // namespace mpsim
