// The checker's findings as mpsim-check gives them: at the levels in force, in order, in one
// of four formats.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/finding.hpp"
#include "report/annotations.hpp"
#include "source/rules.hpp"

namespace mpsim {

enum class findings_format { text, json, sarif, github };

// "text", "json", "sarif", "github"
std::optional<findings_format> findings_format_named(std::string_view name);

// Each finding at the level in force (level_in_force with `changes` and `strict`), those of
// rules that are off left out, sorted by file (in the order the files first appear), line
// and column.
std::vector<annotation> findings_in_force(findings found, const std::vector<level_change>& changes,
                                          bool strict);

// text: "FILE:LINE:COLUMN: LEVEL: MESSAGE [RULE]" a line each (FILE: alone for a whole file);
// json: an object a line (version, file, line, column, severity, rule, message); sarif: a
// SARIF 2.1.0 log of `tool`; github: workflow commands.
std::string findings_report(findings_format format, const std::string& tool,
                            const std::vector<annotation>& shown);

}  // namespace mpsim
