// A program's command line, declared once as a table of its options: the parsing, --help and
// the bash completion (written at build time by mpsim-completion) all read the table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mpsim {

struct option_spec {
  int key;                   // what the program tells its options apart by
  char letter;               // the short spelling ("-o"), or '\0'
  std::string_view name;     // the long spelling without "--"; "coverage=lcov" is spelled whole
  std::string_view value;    // the value's name in the help ("FILE", "N"); empty for a flag
  std::string_view choices;  // the values it takes, blank-separated; empty: any
  std::string_view help;     // its help, lines joined by '\n'; empty: not listed in --help
};

// What the completion offers for an operand.
enum class operands { files, directory, none };

struct command_line {
  command_line(std::string_view program_, std::string_view usage_,
               std::vector<option_spec> options_, operands takes_ = operands::files,
               std::string epilogue_ = "")
      : program(program_),
        usage(usage_),
        options(std::move(options_)),
        takes(takes_),
        epilogue(std::move(epilogue_)) {}

  std::string_view program;
  std::string_view usage;  // the usage lines and what the program does, each ending in '\n'
  std::vector<option_spec> options;  // besides -h, --help and --version, which every one has
  operands takes = operands::files;
  std::string epilogue;      // after the options in --help
  std::string version_note;  // after the version: what this build left out
  // The message for an unknown long option, where the program can say more than that.
  std::string (*unknown_option)(const std::string& given) = nullptr;
};

// An option as given: its key and its value ("" for a flag).
struct given_option {
  int key;
  std::string value;
};

// Reads argv by `cl`, GNU's way: "--opt=value" or "--opt value", "-o value" or "-ovalue", "--"
// ends the options, "-" is an operand. Nothing while the program is to go on; else the status
// to exit with: 0 after --help or --version (printed), 2 after a usage error (said on stderr).
std::optional<int> parse_command_line(const command_line& cl, int argc, char** argv,
                                      std::vector<given_option>& options,
                                      std::vector<std::string>& operands);

// A usage error: one line that says what is wrong, one that says where the help is; status 2.
int usage_error(const command_line& cl, const std::string& why);

// --version: the program, the package and the version, the copyright and the licence.
int print_version(const command_line& cl);

// The text --help prints.
std::string help_text(const command_line& cl);

// The bash completion of the program, for bash-completion to load by the program's name.
std::string bash_completion(const command_line& cl);

}  // namespace mpsim
