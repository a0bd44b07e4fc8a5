// The checker's rules: a name for --no-RULE and "# allow: RULE", the level a finding has
// unless the command line changes it, and a line for --help.
#pragma once

#include <string>
#include <string_view>

namespace mpsim {

// The enumerators rise in severity from off (0) to error (3), so two levels compare with < and >,
// and a new one must go in at its rank. off has no word of its own: level_name answers "note" for
// it as well as for note, so a level has to be compared with off before it is put into words.
enum class finding_level { off, note, warning, error };

// An aggregate that the table below fills by position, so reordering these fields means reordering
// each entry. The table is constexpr in a header and so has internal linkage: each source file
// that includes it gets its own copy. find_rule returns a pointer into the copy in rules.cpp,
// valid for the whole run; tell rules apart by name, not by comparing that pointer with an address
// in another file's table.
struct rule {
  // Must be unique, since find_rule stops at the first match and a second entry of the same name
  // would never be found. The whole name is compared, case included: "crlf" finds its rule, while
  // "CRLF" and "no-crlf" give null.
  std::string_view name;
  // Only the default: the table is constant, so a level changed at run time has to be kept
  // elsewhere. crlf is the one rule that starts at off.
  finding_level level;
  // A view that owns no text; the entries point it at string literals, which outlive every use.
  std::string_view description;
};

// clang-format off
constexpr rule rules[] = {
    // The control store file as the machine reads it.
    {"read-error", finding_level::error, "the control store file cannot be read: no count, a count above 34, no file"},
    {"count-mismatch", finding_level::warning, "the count differs from the row lines that follow: rows ignored, or rows missing"},
    {"repeated-row", finding_level::warning, "a blank or 1-2 character line among the rows repeats the row before it"},
    {"long-line", finding_level::warning, "a line longer than 78 characters is read as two rows"},
    {"short-row-line", finding_level::warning, "a row line with fewer than 36 positions: the rest read as 0"},
    {"bad-character", finding_level::warning, "a character other than 0 and 1 in the positions reads as 0"},
    {"ctrl-z", finding_level::warning, "a character 26 before the end of the file ends it there"},
    {"crlf", finding_level::off, "lines end in CR LF (they read like LF)"},
    // Rows: what the machine silently resolves or discards.
    {"register-selects", finding_level::warning, "two register selects in a row: the highest position wins"},
    {"bus-sources", finding_level::warning, "two sources of the bus in a row: the highest position wins"},
    {"p1-sources", finding_level::warning, "two sources of p1 in a row: the highest position wins"},
    {"p2-sources", finding_level::warning, "two sources of p2 in a row: the highest position wins"},
    {"alu-operations", finding_level::warning, "two ALU operations in a row: the highest position wins"},
    {"jump-conflict", finding_level::warning, "goto with goto-unless or decode in a row: one of them decides"},
    {"unused-field", finding_level::warning, "a next-address field on a row that does not jump"},
    {"stale-bus", finding_level::warning, "a bus destination without a source, where the bus may hold a value from before the instruction"},
    {"stale-rx", finding_level::warning, "R[rx] used where the register select may be left from before the instruction"},
    // Where the microprogram goes.
    {"empty-entry", finding_level::warning, "a dispatch entry whose row is empty or past the count (without an in.obj)"},
    {"jump-to-empty-row", finding_level::warning, "a jump into a row that holds nothing or is past the count"},
    {"fall-into-empty-row", finding_level::warning, "a row without a jump goes on into a row that holds nothing"},
    {"step-into-trap", finding_level::warning, "row 33 without a jump steps on into the trap state 34"},
    {"unreachable-row", finding_level::warning, "a row that no path from row 0 reaches"},
    {"endless-loop", finding_level::error, "a cycle of rows that never reaches row 0, a decode or a trap"},
    {"timing", finding_level::warning, "with --timing: an instruction's clocks differ from its declared or table figure"},
    // The microcode source.
    {"assemble-error", finding_level::error, "the microcode source does not assemble"},
    {"fall-elsewhere", finding_level::warning, "a row without a jump goes on to a row other than the next in the source"},
    {"entry-without-row", finding_level::warning, "an .instruction whose dispatch entry has no row"},
    // The object program.
    {"load-error", finding_level::error, "the object program does not load: a bad operand, a store or dump outside memory"},
    {"tag-word", finding_level::warning, "a word of several letters that starts a record, the usual sign of a comment"},
    {"too-many-tags", finding_level::warning, "more than 1000 tag words: the rest is not read"},
    {"no-end-record", finding_level::warning, "the object program has no end record"},
    {"undefined-instruction", finding_level::warning, "an instruction that decode sends to \"undef opcode\""},
    {"instruction-to-empty-row", finding_level::warning, "an instruction whose dispatch row holds nothing"},
};
// clang-format on

const rule* find_rule(std::string_view name);
// "error", "warning" or "note", as a finding says it.
const char* level_name(finding_level level);

}  // namespace mpsim
