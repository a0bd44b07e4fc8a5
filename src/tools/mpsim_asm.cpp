// mpsim-asm: the microassembler and its disassembler. A microcode source (".mc") becomes the
// control store file that the machine reads, and any control store file becomes source.
#include <getopt.h>

#include <cstdio>
#include <string>

#include "machine/machine.hpp"
#include "microcode/assembler.hpp"
#include "microcode/printer.hpp"
#include "support/control_store_file.hpp"
#include "support/output_file.hpp"
#include "support/text_file.hpp"

namespace {

using namespace mpsim;

constexpr const char* program = "mpsim-asm";

constexpr const char* usage =
    "usage: mpsim-asm [-o OUT] [--listing] SOURCE.mc\n"
    "       mpsim-asm --disassemble [-o OUT] MPGM\n"
    "Assembles a microcode source into a control store file (\"mpgm.txt\"), or turns a\n"
    "control store file back into source. Without -o the result goes to standard output.\n"
    "  -o, --output OUT    write the result to OUT (nothing is written after an error)\n"
    "  -l, --listing       print each row with the positions chosen for it and its source\n"
    "  -d, --disassemble   read MPGM as the machine does and print it as microcode source\n"
    "  -h, --help          print this help and exit\n";

struct Options {
  std::string output, input;
  bool listing = false, disassemble = false;
};

int usage_error(const char* why) {
  std::fprintf(stderr, "%s: %s\n%s", program, why, usage);
  return 2;
}

int assemble(const Options& options) {
  std::string error;
  std::optional<Source> source = read_source(options.input, error);
  if (!source) {
    std::fprintf(stderr, "%s: %s: %s\n", program, options.input.c_str(), error.c_str());
    return 1;
  }
  Diagnostics diagnostics;
  const microprogram p = assemble_microcode(*source, diagnostics);
  diagnostics.print(stderr, *source);
  if (diagnostics.has_errors()) return 1;
  if (options.listing) std::fputs(microcode_listing(p).c_str(), stdout);
  std::fflush(stdout);
  if (options.listing && options.output.empty()) return 0;
  if (!write_output(options.output, control_store_file(p), error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 1;
  }
  return 0;
}

int disassemble(const Options& options) {
  static Machine m;
  TextFile file(options.input.c_str());
  if (auto error = readmpgm(m, file)) {
    std::fprintf(stderr, "%s\n", describe(program, *error).c_str());
    return 1;
  }
  std::string error;
  if (!write_output(options.output, disassemble_control_store(m, options.input), error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  static const option long_options[] = {
      {"output", required_argument, nullptr, 'o'},
      {"listing", no_argument, nullptr, 'l'},
      {"disassemble", no_argument, nullptr, 'd'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  Options options;
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, ":o:ldh", long_options, nullptr)) != -1;) {
    switch (c) {
      case 'o': options.output = optarg; break;
      case 'l': options.listing = true; break;
      case 'd': options.disassemble = true; break;
      case 'h': std::fputs(usage, stdout); return 0;
      case ':': return usage_error("an option needs its value");
      default: return usage_error("unknown option");
    }
  }
  if (argc - optind != 1) return usage_error("one input file");
  options.input = argv[optind];
  if (options.disassemble && options.listing) return usage_error("--listing is for assembling");
  return options.disassemble ? disassemble(options) : assemble(options);
}
