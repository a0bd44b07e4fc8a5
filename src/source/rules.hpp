// The rules that findings and warnings name: an identifier, the name for --no-RULE and
// "# allow: RULE", the level a finding has unless the command line changes it, and a line
// for --help. A finding carries its rule's identifier; the name is only ever printed.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace mpsim {

enum class finding_level { off, note, warning, error };

// "error", "warning" or "note", as a finding says it (and "off").
const char* level_name(finding_level level);

enum class rule_id {
  // The control store file as the machine reads it.
  read_error,
  count_mismatch,
  repeated_row,
  long_line,
  short_row_line,
  bad_character,
  ctrl_z,
  crlf,
  // Rows: what the machine silently resolves or discards.
  register_selects,
  bus_sources,
  p1_sources,
  p2_sources,
  alu_operations,
  jump_conflict,
  unused_field,
  stale_bus,
  stale_rx,
  format_field,
  // Where the microprogram goes.
  empty_entry,
  jump_to_empty_row,
  fall_into_empty_row,
  fall_into_instruction,
  step_into_trap,
  unreachable_row,
  endless_loop,
  timing,
  // The microcode source.
  assemble_error,
  fall_elsewhere,
  entry_without_row,
  // The object program.
  load_error,
  tag_word,
  too_many_tags,
  no_end_record,
  undefined_instruction,
  instruction_to_empty_row,
};

struct rule {
  rule_id id;
  std::string_view name;
  finding_level level;
  std::string_view description;
};

// clang-format off
constexpr rule rules[] = {
    // The control store file as the machine reads it.
    {rule_id::read_error, "read-error", finding_level::error, "the control store file cannot be read: no count, a count above 34, no file"},
    {rule_id::count_mismatch, "count-mismatch", finding_level::warning, "the count differs from the row lines that follow: rows ignored, or rows missing"},
    {rule_id::repeated_row, "repeated-row", finding_level::warning, "a blank or 1-2 character line among the rows repeats the row before it"},
    {rule_id::long_line, "long-line", finding_level::warning, "a line longer than 78 characters is read as two rows"},
    {rule_id::short_row_line, "short-row-line", finding_level::warning, "a row line with fewer than 36 positions: the rest read as 0"},
    {rule_id::bad_character, "bad-character", finding_level::warning, "a character other than 0 and 1 in the positions reads as 0"},
    {rule_id::ctrl_z, "ctrl-z", finding_level::warning, "a character 26 before the end of the file ends it there"},
    {rule_id::crlf, "crlf", finding_level::off, "lines end in CR LF (they read like LF)"},
    // Rows: what the machine silently resolves or discards.
    {rule_id::register_selects, "register-selects", finding_level::warning, "two register selects in a row: the highest position wins"},
    {rule_id::bus_sources, "bus-sources", finding_level::warning, "two sources of the bus in a row: the highest position wins"},
    {rule_id::p1_sources, "p1-sources", finding_level::warning, "two sources of p1 in a row: the highest position wins"},
    {rule_id::p2_sources, "p2-sources", finding_level::warning, "two sources of p2 in a row: the highest position wins"},
    {rule_id::alu_operations, "alu-operations", finding_level::warning, "two ALU operations in a row: the highest position wins"},
    {rule_id::jump_conflict, "jump-conflict", finding_level::warning, "goto with goto-unless or decode in a row: one of them decides"},
    {rule_id::unused_field, "unused-field", finding_level::warning, "a next-address field on a row that does not jump"},
    {rule_id::stale_bus, "stale-bus", finding_level::warning, "a bus destination without a source, where the bus may hold a value from before the instruction"},
    {rule_id::stale_rx, "stale-rx", finding_level::warning, "R[rx] used where the register select may be left from before the instruction"},
    {rule_id::format_field, "format-field", finding_level::warning, "a field that the format of the instructions reaching the row lacks: r or ads in format B, r1, r2 or low in format A"},
    // Where the microprogram goes.
    {rule_id::empty_entry, "empty-entry", finding_level::warning, "a dispatch entry whose row is empty or past the count (without an in.obj)"},
    {rule_id::jump_to_empty_row, "jump-to-empty-row", finding_level::warning, "a jump into a row that holds nothing or is past the count"},
    {rule_id::fall_into_empty_row, "fall-into-empty-row", finding_level::warning, "a row without a jump goes on into a row that holds nothing"},
    {rule_id::fall_into_instruction, "fall-into-instruction", finding_level::warning, "a row without a jump goes on into the entry of an instruction"},
    {rule_id::step_into_trap, "step-into-trap", finding_level::warning, "row 33 without a jump steps on into the trap state 34"},
    {rule_id::unreachable_row, "unreachable-row", finding_level::warning, "a row that no path from row 0 reaches"},
    {rule_id::endless_loop, "endless-loop", finding_level::error, "a cycle of rows that never reaches row 0, a decode or a trap"},
    {rule_id::timing, "timing", finding_level::warning, "with --timing: an instruction's clocks differ from its declared or table figure"},
    // The microcode source.
    {rule_id::assemble_error, "assemble-error", finding_level::error, "the microcode source does not assemble"},
    {rule_id::fall_elsewhere, "fall-elsewhere", finding_level::warning, "a row without a jump goes on to a row other than the next in the source"},
    {rule_id::entry_without_row, "entry-without-row", finding_level::warning, "an .instruction whose dispatch entry has no row"},
    // The object program.
    {rule_id::load_error, "load-error", finding_level::error, "the object program does not load: a bad operand, a store or dump outside memory"},
    {rule_id::tag_word, "tag-word", finding_level::warning, "a word of several letters that starts a record, the usual sign of a comment"},
    {rule_id::too_many_tags, "too-many-tags", finding_level::warning, "more than 1000 tag words: the rest is not read"},
    {rule_id::no_end_record, "no-end-record", finding_level::warning, "the object program has no end record"},
    {rule_id::undefined_instruction, "undefined-instruction", finding_level::warning, "an instruction that decode sends to \"undef opcode\""},
    {rule_id::instruction_to_empty_row, "instruction-to-empty-row", finding_level::warning, "an instruction whose dispatch row holds nothing"},
};
// clang-format on

constexpr const rule& rule_of(rule_id id) { return rules[static_cast<int>(id)]; }
constexpr std::string_view rule_name(rule_id id) { return rule_of(id).name; }
std::optional<rule_id> find_rule(std::string_view name);

// What a command line says of a rule's level: --no-RULE, --RULE.
struct level_change {
  rule_id rule;
  finding_level level;
};
// The level that a finding of `rule` is reported at: the rule's own, unless `changes` name the
// rule (the last one wins); with `strict`, a warning is an error. Every program that reports
// findings, the assembler, the checker, the page and the language server, asks here.
finding_level level_in_force(rule_id rule, const std::vector<level_change>& changes = {},
                             bool strict = false);
// Every rule's name, for "did you mean".
std::vector<std::string_view> rule_names();

}  // namespace mpsim
