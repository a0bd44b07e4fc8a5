/*
 * Parses argv against a program's option table and writes the help and the bash completion from
 * that same table. Each of these starts from all_options, which adds the built-in options, so they
 * agree on what exists. The parser finds a table entry for each word, passes it to one lambda that
 * settles the value, and appends the result to the caller's vectors in the order given. An
 * optional status travels back up: empty to go on, a number to exit with.
 */
#include "cli/command_line.hpp"

#include <algorithm>
#include <cstdio>

namespace mpsim {

namespace {

// Negative, to stay apart from the programs' own keys: the parser acts on these two itself, so an
// option of a program with the same key would never reach it.
constexpr int help_key = -1, version_key = -2;

// Every option of the program, -h, --help and --version last.
std::vector<option_spec> all_options(const command_line& cl) {
  // The program's options come first, and lookups take the first match, so an own letter or name
  // wins over a built-in one.
  std::vector<option_spec> all = cl.options;
  all.push_back({version_key, '\0', "version", "", "", "print the version and exit"});
  all.push_back({help_key, 'h', "help", "", "", "print this help and exit"});
  return all;
}

// The words are views into `text`, which must outlive them. Runs of blanks give no empty words: in
// "a  b" the second blank is found at its own start, so nothing is pushed there.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// "text, sarif or github"
std::string one_of(std::string_view choices) {
  const std::vector<std::string_view> w = words(choices);
  std::string out;
  for (std::size_t k = 0; k < w.size(); ++k)
    out += (k == 0 ? "" : k + 1 == w.size() ? " or " : ", ") + std::string(w[k]);
  return out;
}

// The long option `name` stands for: spelled whole, or the only one it begins (the first of
// the options of that name: mpsim-check's --timing is an option and a rule).
const option_spec* long_option(const std::vector<option_spec>& all, std::string_view name) {
  // Whole names go first, so that --coverage is found although "coverage=lcov" begins with it too.
  for (const option_spec& o : all) {
    if (o.name == name) return &o;
  }
  const option_spec* found = nullptr;
  for (const option_spec& o : all) {
    // A second entry of the same name is no ambiguity, so it is passed over. Null means unknown or
    // ambiguous alike.
    if (!o.name.starts_with(name) || (found != nullptr && found->name == o.name)) continue;
    if (found != nullptr) return nullptr;  // it begins two
    found = &o;
  }
  return found;
}

}  // namespace

int usage_error(const command_line& cl, const std::string& why) {
  const std::string program(cl.program);
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.c_str(),
               why.c_str(), program.c_str());
  return 2;
}

std::optional<int> parse_command_line(const command_line& cl, int argc, char** argv,
                                      std::vector<given_option>& options,
                                      std::vector<std::string>& operands) {
  // Must live as long as the loop below, which holds pointers and iterators into it.
  const std::vector<option_spec> all = all_options(cl);
  // Takes the value of `o` from `inline_value` or the next word; the status on an error.
  auto take = [&](const option_spec& o, const std::string& spelled,
                  std::optional<std::string> inline_value, int& i) -> std::optional<int> {
    if (o.value.empty()) {
      if (inline_value) return usage_error(cl, spelled + " takes no value");
      // An empty value for a flag, so that the dereferences below hold in either case.
      inline_value = "";
    } else if (!inline_value) {
      if (i + 1 >= argc)
        return usage_error(cl, spelled + " needs a value (" + std::string(o.value) + ")");
      // The next word is the value whatever it looks like, even "--". `i` is the caller's loop
      // index, so the word is not read again.
      inline_value = argv[++i];
    }
    if (!o.choices.empty()) {
      const std::vector<std::string_view> w = words(o.choices);
      if (std::find(w.begin(), w.end(), *inline_value) == w.end())
        return usage_error(
            cl, spelled + " takes " + one_of(o.choices) + ", not \"" + *inline_value + "\"");
    }
    // Help and version end the parsing at once: the words after them are not looked at, so a
    // mistake there goes unreported.
    if (o.key == help_key) {
      std::fputs(help_text(cl).c_str(), stdout);
      return 0;
    }
    if (o.key == version_key) return print_version(cl);
    options.push_back({o.key, std::move(*inline_value)});
    return std::nullopt;
  };
  bool only_operands = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (only_operands || a == "-" || a.empty() || a[0] != '-') {
      operands.push_back(a);
    } else if (a == "--") {
      only_operands = true;
    } else if (a.starts_with("--")) {
      const std::string body = a.substr(2);
      const std::size_t equals = body.find('=');
      const option_spec* o = long_option(all, body);  // "--coverage=lcov" is one spelling
      std::optional<std::string> value;
      // First the whole word, then the part before the first '='. "--format=json" matches nothing
      // whole, so it becomes "format" with the value "json". A mere abbreviation of a name that
      // contains '=' is dropped here too, so such a name must be spelled out.
      if ((o == nullptr || o->name != body) && equals != std::string::npos) {
        o = long_option(all, std::string_view(body).substr(0, equals));
        value = body.substr(equals + 1);
      }
      if (o == nullptr) {
        const std::string why =
            cl.unknown_option != nullptr ? cl.unknown_option(a) : "unknown option \"" + a + "\"";
        return usage_error(cl, why);
      }
      if (auto status = take(*o, "--" + std::string(o->name), value, i)) return status;
    } else {
      // Flags may share a word: in "-lo out", l is a flag and o, with nothing after it, takes the
      // next word; in "-oout" the rest of the word is the value.
      for (std::size_t k = 1; k < a.size(); ++k) {
        const auto o = std::find_if(all.begin(), all.end(),
                                    [&](const option_spec& s) { return s.letter == a[k]; });
        const std::string spelled = std::string("-") + a[k];
        if (o == all.end()) return usage_error(cl, "unknown option \"" + spelled + "\"");
        std::optional<std::string> value;
        if (!o->value.empty() && k + 1 < a.size()) value = a.substr(k + 1);
        if (auto status = take(*o, spelled, value, i)) return status;
        // The rest of the word was the value, not more letters.
        if (!o->value.empty()) break;
      }
    }
  }
  return std::nullopt;
}

std::string help_text(const command_line& cl) {
  const std::vector<option_spec> all = all_options(cl);
  auto left = [](const option_spec& o) {
    std::string s = o.letter != '\0' ? std::string("  -") + o.letter + ", " : "      ";
    s += "--" + std::string(o.name);
    if (!o.value.empty()) s += (o.choices.empty() ? " " : "=") + std::string(o.value);
    return s;
  };
  // Spellings that would need a wider column do not count towards it, so one long option does not
  // push all the help to the right.
  constexpr std::size_t widest = 26;  // a longer spelling has its help after two blanks
  std::size_t column = 0;
  for (const option_spec& o : all) {
    if (!o.help.empty() && left(o).size() + 2 <= widest)
      column = std::max(column, left(o).size() + 2);
  }
  std::string out(cl.usage);
  for (const option_spec& o : all) {
    if (o.help.empty()) continue;
    std::string line = left(o);
    // A spelling past the column still gets two blanks; its first help line then starts further
    // right than the following ones, which keep to the column.
    line.resize(std::max(column, line.size() + 2), ' ');
    std::string_view help = o.help;
    for (bool first = true; !help.empty(); first = false) {
      const std::size_t end = std::min(help.find('\n'), help.size());
      out += (first ? line : std::string(column, ' ')) + std::string(help.substr(0, end)) + "\n";
      // The last line has no '\n' after it, and removing more than is left would be undefined.
      help.remove_prefix(std::min(end + 1, help.size()));
    }
  }
  return out + cl.epilogue;
}

int print_version(const command_line& cl) {
  std::printf(
      "%s (mpsim) %s%s\n"
      "Copyright (c) 2026 the mpsim authors\n"
      "MIT License: the file LICENSE, or <https://opensource.org/license/mit>\n",
      std::string(cl.program).c_str(), MPSIM_VERSION, cl.version_note.c_str());
  return 0;
}

namespace {

// How bash completes an option's value: its choices; nothing for a number, a pattern or a
// column's name; else a folder or a file by the value's name.
std::string value_completion(const option_spec& o) {
  // Choices are tested first, so an option that has them offers those words whatever its value is
  // called.
  if (!o.choices.empty())
    return "COMPREPLY=($(compgen -W \"" + std::string(o.choices) + "\" -- \"$cur\"))";
  if (o.value == "N" || o.value == "REGEX" || o.value == "COLUMN") return ":";
  return o.value == "DIR" ? "_filedir -d" : "_filedir";
}

}  // namespace

std::string bash_completion(const command_line& cl) {
  const std::string program(cl.program);
  std::string function = "_" + program;
  std::replace(function.begin(), function.end(), '-', '_');
  std::string values, spellings;
  std::vector<std::string_view> seen;  // a rule and an option may share a name
  for (const option_spec& o : all_options(cl)) {
    // The first of two equal names is kept, as in the parsing; a second branch for it in the case
    // statement could never run.
    if (std::find(seen.begin(), seen.end(), o.name) != seen.end()) continue;
    seen.push_back(o.name);
    const std::string name = "--" + std::string(o.name);
    const std::string letter = o.letter != '\0' ? std::string(" -") + o.letter : "";
    // The '=' marks options with choices; the script's nospace line then keeps the cursor right
    // behind it. Each spelling begins with a blank, and the first one is cut off below; --version
    // and --help ensure there is one.
    spellings += " " + name + (o.choices.empty() ? "" : "=") + letter;
    if (o.value.empty()) continue;
    values += "    " + name + (o.letter != '\0' ? std::string("|-") + o.letter : "") + ") " +
              value_completion(o) + "; return ;;\n";
  }
  const char* operand = cl.takes == operands::files       ? "_filedir"
                        : cl.takes == operands::directory ? "_filedir -d"
                                                          : ":";
  return "# bash completion for " + program +
         ", written by mpsim-completion from its command line.\n" + function +
         "() {\n"
         "  local cur prev words cword split\n"
         "  _init_completion -s || return\n"
         "  case $prev in\n" +
         values +
         "  esac\n"
         "  $split && return\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"" +
         spellings.substr(1) +
         "\" -- \"$cur\"))\n"
         "    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace\n"
         "    return\n"
         "  fi\n"
         "  " +
         operand +
         "\n"
         "}\n"
         "complete -F " +
         function + " " + program + "\n";
}

}  // namespace mpsim
