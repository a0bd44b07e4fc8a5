// mpsim-asm: the assemblers and their disassemblers. A microcode source (".mc") becomes the
// control store file that the machine reads, a program (".s") in the mnemonics of an
// instruction set the object program file; and either file becomes source again.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "check/checker.hpp"
#include "cli/programs.hpp"
#include "io/control_store_file.hpp"
#include "io/object_file.hpp"
#include "io/output_file.hpp"
#include "io/text_file.hpp"
#include "machine/machine.hpp"
#include "microcode/assembler.hpp"
#include "microcode/printer.hpp"
#include "program/program_assembler.hpp"
#include "program/program_printer.hpp"
#include "report/annotations.hpp"

namespace {

using namespace mpsim;

// Turns one input file into its assembled or disassembled form. main gathers the command line into
// an Options, settles the input's kind, refuses combinations that do not fit, and only then reads
// the input and hands it to one function for that kind. Both assembling functions go the same way:
// assemble, report the messages, print a listing if asked, write the result. What those functions
// return is the exit status: 1 when the input or its instruction set has errors, 2 when the result
// cannot be written.
constexpr const char* program = "mpsim-asm";

enum class format { text, sarif, github };

// As -x names them: a microcode source, a program, a control store file, an object program.
enum class input_kind { microcode, program, store, object };

struct Options {
  std::string output, input, isa;
  bool listing = false, disassemble = false;
  format out = format::text;
  std::optional<input_kind> kind;  // -x; else by the input's ending
};

int usage_error(const std::string& why) { return usage_error(asm_command_line(), why); }

// Gives a source's messages in the chosen format; false when it had errors.
bool report(const Diagnostics& d, const Source& source, const Options& options) {
  if (options.out == format::text) {
    d.print(stderr, source);
    return !d.has_errors();
  }
  // The annotation formats are flat lists, so a message's notes follow it as entries of their own
  // and carry its rule.
  std::vector<annotation> all;
  for (const Diagnostic& m : d.all()) {
    const rule_id rule = m.rule.value_or(rule_id::assemble_error);
    // A message without a line (0) gets column 0 too, so that no entry has a column but no line.
    all.push_back({source.name(), m.line, m.line > 0 ? m.column : 0, rule, m.level, "", m.message});
    for (const Diagnostic& n : m.notes) {
      all.push_back({source.name(), n.line, n.line > 0 ? n.column : 0, rule, finding_level::note,
                     "", n.message});
    }
  }
  const std::string text =
      options.out == format::sarif ? sarif_log(program, all) : github_annotations(all);
  // The report takes standard output here, while text messages go to standard error. That is why
  // the assembling functions do not write their result to standard output in these formats.
  std::fputs(text.c_str(), stdout);
  return !d.has_errors();
}

// Writes the result to -o or standard output: 0, or 2 when it cannot be written.
int write_result(const Options& options, const std::string& text) {
  std::string error;
  if (!write_output(options.output, text, error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 2;
  }
  return 0;
}

int assemble(const Options& options, const Source& source) {
  Diagnostics diagnostics;
  const microprogram p = assemble_microcode(source, diagnostics);
  // The rows are looked at only when the source assembled; what is found joins the same messages,
  // so one report shows both.
  if (!diagnostics.has_errors()) {
    for (const finding& f : assembled_rows_findings(source.name(), p))
      diagnostics.finding(f.rule, static_cast<int>(f.line), f.column, f.message);
  }
  // Called without errors too, as there may be warnings to show. It must stay ahead of the
  // writing, so that a source with errors leaves the output file untouched.
  if (!report(diagnostics, source, options)) return 1;
  if (options.listing) std::fputs(microcode_listing(p).c_str(), stdout);
  std::fflush(stdout);
  // Without -o, standard output already holds the listing or the annotations, and the control
  // store file would be mixed into them, so it is left out. With "--listing -o x" both are made.
  if ((options.listing || options.out != format::text) && options.output.empty()) return 0;
  return write_result(options, control_store_file(p));
}

// The instruction set of a program: --isa, else the program's .isa (beside the program),
// else the bundled one.
std::optional<instruction_set> load_isa(const Options& options, const Source* program) {
  std::string path = options.isa;
  if (path.empty() && program != nullptr) {
    if (std::optional<std::string> named = isa_directive(*program)) {
      // Input "lab/a.s" naming "my.mc" gives "lab/my.mc"; an absolute name replaces the folder, as
      // the path operator does.
      path = (std::filesystem::path(options.input).parent_path() / *named).string();
      std::error_code ec;
      // Compares the files themselves, not their spelling, so a link or "./a.s" is caught too.
      // With ec a missing file throws nothing and counts as different; the load below then deals
      // with it.
      if (std::filesystem::equivalent(path, options.input, ec)) {
        // The parameter hides the constant of the same name, hence ::program for the tool's name.
        std::fprintf(stderr, "%s: %s: the program names itself as its instruction set\n", ::program,
                     options.input.c_str());
        return std::nullopt;
      }
    }
  }
  return load_instruction_set(path, ::program);
}

int assemble_program(const Options& options, const Source& source) {
  // Comes first because the mnemonics have no meaning without the set; on failure there are no
  // diagnostics to report yet.
  std::optional<instruction_set> isa = load_isa(options, &source);
  if (!isa) return 1;
  Diagnostics d;
  const assembled_program p = mpsim::assemble_program(source, *isa, d);
  if (!report(d, source, options)) return 1;
  if (options.listing) std::fputs(program_listing(p, source).c_str(), stdout);
  std::fflush(stdout);
  if ((options.listing || options.out != format::text) && options.output.empty()) return 0;
  return write_result(options, object_program_file(p));
}

int disassemble_program(const Options& options, const Source& object) {
  // No source is passed, so only --isa or the bundled set can be chosen.
  std::optional<instruction_set> isa = load_isa(options, nullptr);
  if (!isa) return 1;
  // Static storage keeps the machine off the stack and starts it at zero.
  static Machine m;
  // The loader reads from a file, but main has already taken in the whole input, which may be
  // standard input and cannot be read twice. This offers the text as a file again.
  TextInMemory text(object.text(), object.name());
  // Filled while loading and handed to the disassembler along with the memory.
  object_program_trace trace;
  const LoadResult loaded = fill_memory(m, text.file(), &trace);
  if (loaded.error) {
    std::fprintf(stderr, "%s\n", describe(program, *loaded.error).c_str());
    return 1;
  }
  return write_result(options, disassemble_object_program(m, trace, loaded, *isa, object.name()));
}

int disassemble(const Options& options, const Source& store) {
  static Machine m;
  TextInMemory text(store.text(), store.name());
  if (auto error = readmpgm(m, text.file())) {
    std::fprintf(stderr, "%s\n", describe(program, *error).c_str());
    return 1;
  }
  return write_result(options, disassemble_control_store(m, store.name()));
}

// What the input is: by -x, else by its ending (with -d, an .obj or else a control store).
std::optional<input_kind> kind_of(const Options& options) {
  // -x wins over any ending.
  if (options.kind) return options.kind;
  // With -d this always gives a kind, so the empty result below arises only when assembling; main
  // makes a usage error of it.
  if (options.disassemble)
    return options.input.ends_with(".obj") ? input_kind::object : input_kind::store;
  if (options.input.ends_with(".s")) return input_kind::program;
  if (is_microcode_source(options.input)) return input_kind::microcode;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<given_option> given;
  std::vector<std::string> files;
  if (auto status = parse_command_line(asm_command_line(), argc, argv, given, files))
    return *status;
  for (const given_option& g : given) {
    switch (g.key) {
      case asm_options::output: options.output = g.value; break;
      case asm_options::listing: options.listing = true; break;
      case asm_options::disassemble: options.disassemble = true; break;
      case asm_options::isa: options.isa = g.value; break;
      case asm_options::kind: {
        static constexpr std::pair<const char*, input_kind> kinds[] = {
            {"mc", input_kind::microcode},
            {"s", input_kind::program},
            {"store", input_kind::store},
            {"obj", input_kind::object}};
        for (const auto& [name, k] : kinds) {
          if (g.value == name) options.kind = k;
        }
        break;
      }
      case asm_options::format:
        options.out = g.value == "sarif"    ? format::sarif
                      : g.value == "github" ? format::github
                                            : format::text;
        break;
    }
  }
  if (files.size() != 1) return usage_error("one input file");
  options.input = files[0];
  // Both files named on the command line are compared with -o before anything is written.
  const std::vector<std::string> inputs = {options.input, options.isa};
  if (const std::string* input = written_over(options.output, inputs)) {
    std::fprintf(stderr, "%s: -o %s is the input %s: it would be written over\n", program,
                 options.output.c_str(), input->c_str());
    return 2;
  }
  if (options.disassemble && options.listing) return usage_error("--listing is for assembling");
  // "-" has no ending to judge by, and with -d it would pass for a control store.
  if (options.input == "-" && !options.kind)
    return usage_error("standard input (-) needs its kind: -x mc, s, store or obj");
  const std::optional<input_kind> kind = kind_of(options);
  if (!kind)
    return usage_error("a source to assemble is a microcode source (.mc) or a program (.s)");
  const bool read_back = *kind == input_kind::store || *kind == input_kind::object;
  // The kind and -d must agree: "-x obj" without -d is refused, and so is "-x mc" with it.
  if (read_back != options.disassemble) {
    return usage_error(read_back ? "a control store file or an object program is read back with -d"
                                 : "-d reads a control store file or an object program");
  }
  const bool program_file = *kind == input_kind::program || *kind == input_kind::object;
  if (!options.isa.empty() && !program_file) {
    return usage_error("--isa is for programs (.s, or .obj to disassemble)");
  }
  std::string error;
  const std::optional<Source> input = read_source(options.input, error);
  if (!input) {
    std::fprintf(stderr, "%s: %s: %s\n", program, options.input.c_str(), error.c_str());
    return 2;
  }
  switch (*kind) {
    case input_kind::microcode: return assemble(options, *input);
    case input_kind::program: return assemble_program(options, *input);
    case input_kind::store: return disassemble(options, *input);
    case input_kind::object: return disassemble_program(options, *input);
  }
  // Each kind returns above; this only gives the function an end.
  return 2;
}
