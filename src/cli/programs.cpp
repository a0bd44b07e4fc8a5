/*
 * Declares the option table of each program in the package, for the shared parser, help and
 * completion to read. Each accessor builds its table once, on the first call, and hands out a
 * reference to it; every_command_line gathers their addresses. The tables keep option texts as
 * views, so each text must be a literal or a string that lives as long as the table. mpsim-check's
 * table is the one put together in code, as it gets two options for each entry of the rule table.
 */
#include "cli/programs.hpp"

#include <algorithm>

#include "report/grading.hpp"
#include "source/rules.hpp"
#include "source/suggest.hpp"

namespace mpsim {

// The kind of operand, none here, only steers the completion: the parser still collects operands
// and leaves it to the program what to do with them.
const command_line& mpsim_command_line() {
  // A function-local static is built once, even when threads call at the same time, and the
  // reference returned stays good until the program ends.
  static const command_line cl{
      "mpsim",
      "usage: mpsim [--limit N]\n"
      "Runs the microprogram \"mpgm.txt\" on the object program \"in.obj\" of the current\n"
      "directory and prints the run's console lines. Any other command line is not read.\n",
      {{mpsim_options::limit, '\0', "limit", "N", "",
        "end the run after N microsteps if no trap has ended it (also --limit=N)"}},
      operands::none};
  return cl;
}

// Only --interactive has a letter. Abbreviations depend on the whole table: "--li" begins both
// listing and limit and is refused as unknown, while "--lis" is enough. A new option can therefore
// make a short form that worked before ambiguous.
const command_line& debug_command_line() {
  using namespace debug_options;
  // The using-directive above lets the bare words that start each entry be keys, while the quoted
  // name beside them is what the user types. A '\n' within a help text starts a new line at the
  // help column, so the texts need no indentation of their own, unlike the usage lines, which are
  // printed as they stand.
  static const command_line cl{
      "mpsim-debug",
      "usage: mpsim-debug [--listing] [--microsteps] [--limit N] [--timing] [DIR]\n"
      "       mpsim-debug --interactive [--source FILE.mc] [DIR]\n"
      "Runs \"mpgm.txt\" on \"in.obj\" from DIR (default: the current directory) as mpsim does.\n",
      {{listing, '\0', "listing", "", "",
        "print the control store listing of \"mpgm.txt\" and exit"},
       {microsteps, '\0', "microsteps", "", "",
        "before every microstep print: mpc, the instruction in ir, pc, mar, mdr"},
       {limit, '\0', "limit", "N", "",
        "end the run after N microsteps if no trap has ended it (with -i: each command)"},
       {timing, '\0', "timing", "", "",
        "also charge every instruction by the instruction time table and print\n"
        "\"timing table: ...\" after the statistics line"},
       {interactive, 'i', "interactive", "", "",
        "wait for commands: step, next, continue, break, watch, back, print,\n"
        "set, list, explain, ... (\"help\" lists them)"},
       {source, '\0', "source", "FILE.mc", "",
        "the microcode source of \"mpgm.txt\", for list and the mnemonics"}},
      operands::directory};
  return cl;
}

// Assembling and disassembling share one table, so the parser accepts options that make no sense
// together; it checks them one by one, and combinations are left to the program. Flags may be
// joined to an option with a value: "-do OUT" is --disassemble and --output OUT.
const command_line& asm_command_line() {
  using namespace asm_options;
  // The blank-separated words of --format and --kind are checked by the parser, so other values
  // never reach the program: "-x c" ends with status 2 and "-x takes mc, s, store or obj". An
  // option with choices is shown with '=' in the help, --format=FORMAT, and one without them with
  // a blank, --output OUT.
  static const command_line cl{
      "mpsim-asm",
      "usage: mpsim-asm [-o OUT] [--listing] SOURCE.mc\n"
      "       mpsim-asm [-o OUT] [--listing] [--isa ISA.mc] PROGRAM.s\n"
      "       mpsim-asm --disassemble [-o OUT] MPGM\n"
      "       mpsim-asm --disassemble [-o OUT] [--isa ISA.mc] PROGRAM.obj\n"
      "       mpsim-asm -x KIND [options] -\n"
      "Assembles a microcode source into a control store file (\"mpgm.txt\"), or a program\n"
      "into an object program file (\"in.obj\"), or turns either file back into source.\n"
      "Without -o the result goes to standard output. Exit status: 0 on success, 1 when the\n"
      "source has errors, 2 on usage errors, input that cannot be read and output that cannot be\n"
      "written.\n",
      {{output, 'o', "output", "OUT", "",
        "write the result to OUT (nothing is written after an error)"},
       {listing, 'l', "listing", "", "",
        "print each row, or each word, with what it became and its source"},
       {format, '\0', "format", "FORMAT", "text sarif github",
        "how errors and warnings are given: text (on standard error, with\n"
        "the line and a caret); sarif (a SARIF 2.1.0 log) or github (GitHub\n"
        "Actions annotations), on standard output, where then no result\n"
        "goes: give -o"},
       {disassemble, 'd', "disassemble", "", "",
        "read the file as the machine does and print it as source"},
       {isa, '\0', "isa", "ISA.mc", "",
        "the instruction set of a program (else its .isa directive, else\n"
        "the bundled one)"},
       {kind, 'x', "kind", "KIND", "mc s store obj",
        "what the input is, whatever its name: a microcode source (mc), a\n"
        "program (s), a control store file (store) or an object program\n"
        "(obj); needed for standard input, named -"}}};
  return cl;
}

// The largest of the fixed tables, and the one with a name that contains '='. Options that may be
// repeated, such as --microcode, need no mark here: the parser adds an entry each time, in the
// order given. Names that begin others are fine when typed whole: --roster is found although
// --roster-key, --roster-score and --roster-out start with it.
const command_line& test_command_line() {
  using namespace test_options;
  // The choices of --hidden-visibility, joined with blanks from the array that holds them, so that
  // the parser accepts exactly its words. It must be static, since the table keeps only a view of
  // it, and it must stand before the table, which reads it while being built. The help text spells
  // the words out by itself and has to be kept in step by hand.
  static const std::string visibilities = [] {
    std::string out;
    for (const char* v : hidden_visibilities) out += (out.empty() ? "" : " ") + std::string(v);
    return out;
  }();
  // --tap and --json are options of their own, not rewritten to --format by the parser: each
  // arrives under its own key with an empty value. "--coverage=lcov" is matched as a whole word,
  // so its file is the next word, while --coverage alone is a flag. Values called N arrive as
  // text, "-j4" as "4"; nothing here checks that they are numbers.
  static const command_line cl{
      "mpsim-test",
      "usage: mpsim-test [-m MICROCODE]... [options] TESTFILE...\n"
      "Runs the cases of the test files against each microprogram (a control store file or a\n"
      ".mc source; default \"mpgm.txt\"). Exit status: 0 when every case passed on every\n"
      "microprogram (skipped and to-do cases aside), 1 when any failed or could not run, 2 on\n"
      "usage errors, a test file that cannot be read or is malformed, or a report that cannot\n"
      "be written.\n",
      {{microcode, 'm', "microcode", "FILE", "",
        "a microprogram to test; give it again for more (a class)"},
       {isa, '\0', "isa", "SET.mc", "",
        "the mnemonics of the cases' programs (else the test file's isa\n"
        "line, else the bundled instruction set)"},
       {format, '\0', "format", "FORMAT", "text tap json github",
        "what standard output gets: text (FILE:LINE: before each failed\n"
        "case, for editors), tap (TAP version 13), json (a JSON object a\n"
        "case and microprogram, a line each) or github (an annotation\n"
        "at each failed case, then the counts)"},
       {tap, '\0', "tap", "", "", "--format=tap"},
       {json, '\0', "json", "", "", "--format=json"},
       {junit, '\0', "junit", "FILE", "",
        "also write a JUnit XML report, a test suite per microprogram and\n"
        "test file"},
       {csv, '\0', "csv", "FILE", "",
        "also write the gradebook: a row per microprogram with its student,\n"
        "status, the points of each case (a column FILE:NAME each), the\n"
        "total, what it is out of and the percentage"},
       {student, '\0', "student", "REGEX", "",
        "a student's name: the first group of REGEX (or its match) in the\n"
        "microprogram's path (default: the file name without its ending)"},
       {feedback, '\0', "feedback", "DIR", "",
        "write DIR/STUDENT/feedback.txt and results.json for each\n"
        "microprogram: what its student may see (hidden cases only say\n"
        "whether they passed)"},
       {hidden_visibility, '\0', "hidden-visibility", "V", visibilities,
        "how results.json shows a hidden case, which it gives whole:\n"
        "hidden (the default), after_due_date or after_published"},
       {similar, '\0', "similar", "", "",
        "list the submissions whose rows are the same, in the same places\n"
        "or placed elsewhere"},
       {test_options::reference, '\0', "reference", "REF", "",
        "run each failing case on REF (a .mc or a control store file) too,\n"
        "and say where the run first departs from it"},
       {suspects, '\0', "suspects", "", "",
        "rank each failing microprogram's instructions by how much more\n"
        "its failing cases run their rows than its passing cases (Ochiai)"},
       {roster, '\0', "roster", "FILE", "",
        "the learning platform's gradebook export (CSV) to fill with the\n"
        "points, with the three that follow, all else as read"},
       {roster_key, '\0', "roster-key", "COLUMN", "",
        "the roster's column matched against the student's name"},
       {roster_score, '\0', "roster-score", "COLUMN", "",
        "the column of the points (added if missing)"},
       {roster_out, '\0', "roster-out", "FILE", "", "where the filled roster is written"},
       {no_clocks, '\0', "no-clocks", "", "",
        "leave every expectation of clocks out: a design of other timing\n"
        "is judged on what it computes"},
       {test_options::coverage, '\0', "coverage", "", "",
        "report the rows and jump directions that no case reaches"},
       {lcov, '\0', "coverage=lcov", "FILE", "",
        "write that coverage as an lcov tracefile, for genhtml"},
       {jobs, 'j', "jobs", "N", "", "run on N threads (default: every core)"}}};
  return cl;
}

namespace {

// "unknown option or rule "--no-stale-bux" (did you mean "--no-stale-bus"?)"
std::string unknown_check_option(const std::string& given) {
  // Splits `given` into its dashes, with "no-" if present, and the name to look up.
  // "--no-stale-bux" splits after 5 characters into "--no-" and "stale-bux". With nothing but
  // dashes the search finds no position, and the min below turns that into an empty name instead
  // of an exception from substr.
  const std::size_t dashes = given.rfind("--no-", 0) == 0 ? 5 : given.find_first_not_of('-');
  const std::string name = given.substr(std::min(dashes, given.size()));
  const std::string rule = nearest_word(name, rule_names());
  // The suggestion keeps the prefix as typed: 14 characters less the 9 of the name leave "--no-",
  // so a rule that was to be left out is suggested in that form. An empty `rule` means that there
  // is no suggestion, and the message ends after the given word.
  return "unknown option or rule \"" + given + "\"" +
         (rule.empty()
              ? ""
              : " (did you mean \"" + given.substr(0, given.size() - name.size()) + rule + "\"?)");
}

// Fills in the fixed options first and then two for each rule. The order matters where a rule and
// an option share a name, as timing does: the first entry wins, so --timing gives the option's key
// and not the rule's. It must run only once, because the names it stores are kept in a static
// vector that a second run would add to.
command_line make_check_command_line() {
  using namespace check_options;
  command_line cl{
      "mpsim-check",
      "usage: mpsim-check [--strict] [--timing] [--summary] [--optimal] [--format=FORMAT]\n"
      "                   [--no-RULE]... [--RULE]... [-x KIND]\n"
      "                   [DIR | FILE... | -]\n"
      "Checks \"mpgm.txt\" and, when it is there, \"in.obj\" of DIR (default: the current\n"
      "directory), or the files named: a control store file, a microcode source (.mc, which is\n"
      "assembled first) and an object program (.obj). Each finding is one line,\n"
      "FILE:LINE:COLUMN: error|warning|note: message [rule] (FILE: alone for a finding about a\n"
      "whole file). Exit status: 0 when nothing at error level was found, 1 otherwise, 2 on\n"
      "usage errors and files that cannot be read.\n"
      "      --no-RULE        leave a rule out (in a .mc source also \"# allow: RULE\" on the\n"
      "                       row)\n"
      "      --RULE           report a rule that is off by default\n",
      {{strict, '\0', "strict", "", "", "warnings count as errors"},
       {summary, '\0', "summary", "", "",
        "print the rows and decode slots that the microprogram takes and\n"
        "leaves free, and each instruction's entry, clocks and rows"},
       {timing, '\0', "timing", "", "",
        "print each instruction's clocks beside the time table's and the\n"
        "declared figure, and warn where they differ"},
       {optimal, '\0', "optimal", "", "",
        "print each instruction's clocks beside the fewest that mpsim-synth\n"
        "finds for it, proved or not (slow: up to 180 s an instruction)"},
       {format, '\0', "format", "FORMAT", "text json sarif github",
        "text; json: a JSON object a line, a finding each (version, file, line,\n"
        "column, severity, rule, message; no line or column for a whole file);\n"
        "sarif: a SARIF 2.1.0 log; github: GitHub Actions annotations"},
       {kind, 'x', "kind", "KIND", "mc store obj",
        "what standard input (-) is: a microcode source (mc), a control\n"
        "store file (store) or an object program (obj)"}},
      operands::files,
      "Rules:\n"};
  // Called by the parser for unknown long options only; an unknown letter gets the parser's own
  // message.
  cl.unknown_option = unknown_check_option;
  // Each rule's two options, listed under "Rules:" rather than one by one.
  static std::vector<std::string> names;
  // The options hold views into these strings. Growing the vector would move them, and a short
  // string keeps its characters inside the object, so earlier views would dangle. Room for both
  // names of every rule is therefore made before the first is added.
  names.reserve(2 * std::size(rules));
  for (std::size_t k = 0; k < std::size(rules); ++k) {
    const std::string name(rules[k].name);
    names.push_back("no-" + name);
    // The key carries the rule's index: rule k is rule_off + k here and rule_on + k below, and
    // taking the base away gives k back. The two ranges must therefore not overlap each other or
    // the fixed keys, however many rules there are. The empty help keeps both out of the option
    // list of --help.
    cl.options.push_back({rule_off + static_cast<int>(k), '\0', names.back(), "", "", ""});
    names.push_back(name);
    cl.options.push_back({rule_on + static_cast<int>(k), '\0', names.back(), "", "", ""});
    std::string line = "  " + name;
    // Descriptions start at column 28: "  stale-bus" has 11 characters and gets 17 blanks. A name
    // of 26 characters fills the column by itself and still gets one blank, so that name and
    // description never touch.
    line.resize(std::max<std::size_t>(28, line.size() + 1), ' ');
    cl.epilogue += line + (rules[k].level == finding_level::off ? "(off) " : "") +
                   std::string(rules[k].description) + "\n";
  }
  return cl;
}

}  // namespace

// The static here is what makes the builder above run a single time, so the views into its name
// vector stay good.
const command_line& check_command_line() {
  static const command_line cl = make_check_command_line();
  return cl;
}

// --kind takes fewer words here than in mpsim-asm, so "-x obj" is refused by the parser with "-x
// takes mc or store". The operands REFERENCE and STUDENT are not told apart by the table: the
// program gets them in order and has to check their number itself.
const command_line& equiv_command_line() {
  using namespace equiv_options;
  // The defaults in these texts, 256 microsteps and 10 seconds, are words for the reader only. An
  // option that is not given leaves no entry, so the figure in force is set where the options are
  // read, and a change there needs one here.
  static const command_line cl{
      "mpsim-equiv",
      "usage: mpsim-equiv [options] REFERENCE STUDENT...\n"
      "Proves for each instruction of the reference's set (each op, xop and trap code) that,\n"
      "from row 0 in any state, STUDENT reaches the next instruction boundary, or the same trap,\n"
      "with the registers, Pc, Ir, memory, Z, S and printed line that REFERENCE gives; or shows\n"
      "a state where it does not. Each is a .mc source or a control store file; several\n"
      "students are proved one after another, each report headed by its name; one that cannot\n"
      "be read or assembled is reported with its status and the others go on. Exit status: 0\n"
      "when every instruction is equivalent, 1 when one differs or is unknown, 2 on usage\n"
      "errors and input that cannot be read or assembled.\n",
      {{bound, '\0', "bound", "N", "",
        "microsteps a run may take (default 256); a loop past it is cut off"},
       {strict, '\0', "strict", "", "",
        "T, Mar, Mdr, p1, p2, muxi1 and rx count as observable too"},
       {seconds, '\0', "seconds", "N", "",
        "the time for one instruction's proof (default 10); past it, unknown"},
       {format, '\0', "format", "FORMAT", "text json",
        "text, or json (an object a slot: slot, instruction, verdict, note,\n"
        "clocks, counterexample, test)"},
       {csv, '\0', "csv", "FILE", "",
        "also write a row per student: its status and, a column per\n"
        "instruction of the reference's set, equivalent, differs or unknown"},
       {emit_tests, '\0', "emit-tests", "FILE", "",
        "write each counterexample as an mpsim-test case that passes on the\n"
        "reference and fails on the student"},
       {jobs, 'j', "jobs", "N", "", "prove N students at a time (default: every core)"},
       {kind, 'x', "kind", "KIND", "mc store",
        "what standard input (-) is, as REFERENCE or a STUDENT: a microcode\n"
        "source (mc) or a control store file (store)"}}};
  return cl;
}

// The completion offers files for every operand, MNEMONIC included, since a table has one kind for
// all of them. Whether a mnemonic is needed depends on --all, which the parser does not look at.
const command_line& synth_command_line() {
  using namespace synth_options;
  // The 180 seconds named under --seconds also stand in the help of mpsim-check's --optimal; the
  // two texts are separate and have to be changed together. Of the names that begin with s, two
  // letters are enough to tell strict, seconds and shared apart, but "--s" is refused.
  static const command_line cl{
      "mpsim-synth",
      "usage: mpsim-synth [options] REFERENCE MNEMONIC\n"
      "       mpsim-synth [options] --all REFERENCE\n"
      "Finds the rows with the fewest clocks from fetch to fetch that do what REFERENCE's rows\n"
      "do for an instruction (a mnemonic of REFERENCE's set, or op N or xop N), in every state\n"
      "as mpsim-equiv compares them, placed in the rows only that instruction runs and the free\n"
      "ones; says \"proved minimal\" where the solver rules out every program with fewer clocks.\n"
      "REFERENCE is a .mc source or a control store file. The rows found are printed in the\n"
      "microcode language. Exit status: 0 when every instruction asked for is proved minimal,\n"
      "1 when one is not (out of time, or outside what is searched), 2 on usage errors and\n"
      "input that cannot be read or assembled.\n",
      {{output, 'o', "output", "FILE", "",
        "write REFERENCE with the rows found in place of the instruction's\n"
        "(its .instruction clocks updated): a .mc source, or a control store"},
       {format, '\0', "format", "FORMAT", "text json",
        "text, or json (an object an instruction: instruction, slot, clocks,\n"
        "reference_clocks, rows, proved_minimal, seconds, note)"},
       {seconds, '\0', "seconds", "N", "",
        "the time for one instruction (default 180); past it, the reference's\n"
        "rows stay, and how few clocks were ruled out is said"},
       {strict, '\0', "strict", "", "",
        "T, Mar, Mdr, p1, p2, muxi1 and rx must end as the reference's too\n"
        "(else they are kept so only where that costs no clock)"},
       {shared, '\0', "shared", "", "",
        "the rows may also jump into rows that other instructions run, which\n"
        "stay as they are (slower)"},
       {jobs, 'j', "jobs", "N", "", "search N instructions at a time (default: every core)"},
       {all, '\0', "all", "", "", "every instruction that REFERENCE declares"}}};
  return cl;
}

// --stdio is a flag like any other to the parser, which reports it by its key and changes nothing
// about the channels.
const command_line& lsp_command_line() {
  static const command_line cl{
      "mpsim-lsp",
      "usage: mpsim-lsp [--stdio]\n"
      "The language server of the microcode language, programs and test files: an editor\n"
      "starts it and speaks the Language Server Protocol over standard input and output.\n"
      "Exit status: 0 after the editor's shutdown and exit, 1 when the input ends or breaks\n"
      "off without them, 2 on usage errors.\n",
      {{lsp_options::stdio, '\0', "stdio", "", "",
        "standard input and output, the only channel (as the editors ask)"}},
      operands::none};
  return cl;
}

// Calling this builds every table, mpsim-check's rules included. The pointers are to statics and
// need no release. A new program has to be added here by hand, or code that walks the list will
// pass it by.
std::vector<const command_line*> every_command_line() {
  return {&mpsim_command_line(), &debug_command_line(), &asm_command_line(),   &test_command_line(),
          &check_command_line(), &equiv_command_line(), &synth_command_line(), &lsp_command_line()};
}

}  // namespace mpsim
