// Messages about a source file in the compilers' form: "FILE:LINE:COL: error: message", then
// the line and a caret under the column. Every message is collected and printed sorted by
// place, so that one run reports every error, not only the first.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "source/rules.hpp"
#include "source/source.hpp"

namespace mpsim {

struct Diagnostic {
  finding_level level;  // error, warning or note
  int line, column;     // from 1; line 0: the file as a whole
  std::string message;
  std::vector<Diagnostic> notes;  // related places, printed after it ("previous definition")
  std::optional<rule_id> rule;    // of a warning that a rule gives, printed after it
};

class Diagnostics {
 public:
  // Errors (and warnings) past this many are counted, not shown: a file of garbage gives a
  // screenful, not a million lines. Past max_kept they are not even kept, only counted.
  static constexpr int max_shown = 50;
  static constexpr int max_kept = 1000;

  Diagnostic& error(int line, int column, std::string message) {
    return add(finding_level::error, line, column, std::move(message));
  }
  Diagnostic& warning(int line, int column, std::string message) {
    return add(finding_level::warning, line, column, std::move(message));
  }
  // A finding of `rule`, at the level the rule has; a rule that is off keeps nothing (the
  // message returned is dropped).
  Diagnostic& finding(rule_id rule, int line, int column, std::string message);
  static void note(Diagnostic& to, int line, int column, std::string message) {
    to.notes.push_back({finding_level::note, line, column, std::move(message), {}, {}});
  }

  bool has_errors() const { return errors_ > 0; }
  int error_count() const { return errors_; }
  const std::vector<Diagnostic>& all() const { return all_; }

  // Prints every message about `source`, sorted by line and column.
  void print(std::FILE* to, const Source& source) const;

 private:
  Diagnostic& add(finding_level level, int line, int column, std::string message);
  std::vector<Diagnostic> all_;
  Diagnostic dropped_;  // where the messages past max_kept go
  int errors_ = 0, warnings_ = 0;
};

// One message with its line and caret, as print writes it.
std::string format_diagnostic(const Diagnostic& d, const Source& source);

}  // namespace mpsim
