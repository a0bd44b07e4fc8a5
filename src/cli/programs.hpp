// The command line of each program, declared once here: each program parses by its own, and
// mpsim-completion writes every program's bash completion from them all.
#pragma once

#include <vector>

#include "cli/command_line.hpp"

namespace mpsim {

// The keys of each program's options.
namespace mpsim_options {
enum { limit };
}
namespace debug_options {
enum { listing, microsteps, limit, timing, interactive, source };
}
namespace asm_options {
enum { output, listing, format, disassemble, isa, kind };
}
namespace test_options {
enum {
  microcode,
  isa,
  format,
  tap,
  json,
  junit,
  csv,
  student,
  feedback,
  hidden_visibility,
  similar,
  suspects,
  reference,
  roster,
  roster_key,
  roster_score,
  roster_out,
  no_clocks,
  coverage,
  lcov,
  jobs
};
}
namespace check_options {
// A rule's options follow: rule_off + its index (--no-RULE), rule_on + its index (--RULE).
enum { strict, summary, timing, optimal, format, kind, rule_off = 1000, rule_on = 2000 };
}  // namespace check_options
namespace equiv_options {
enum { bound, strict, seconds, format, csv, emit_tests, jobs, kind };
}
namespace synth_options {
enum { output, format, seconds, strict, shared, jobs, all };
}
namespace lsp_options {
enum { stdio };
}

const command_line& mpsim_command_line();
const command_line& debug_command_line();
const command_line& asm_command_line();
const command_line& test_command_line();
const command_line& check_command_line();
const command_line& equiv_command_line();
const command_line& synth_command_line();
const command_line& lsp_command_line();

// Every program's, for their completions.
std::vector<const command_line*> every_command_line();

}  // namespace mpsim
