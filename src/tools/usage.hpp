// A usage error, alike in every program: one line that says what is wrong, one that says
// where the help is, and status 2. The help itself goes to standard output on -h or --help.
#pragma once

#include <cstdio>
#include <string>

inline int usage_error(const char* program, const std::string& why) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, why.c_str(),
               program);
  return 2;
}

// What getopt_long (with opterr 0) stopped at, named as given: `c` is what it returned, '?'
// for an unknown option and ':' for one without its value.
inline std::string getopt_error(int c, int optopt, const char* given) {
  // An unknown short option is named by its letter (it may sit in "-lx"); the rest as given.
  const std::string option = c == '?' && optopt != 0
                                 ? std::string("-") + static_cast<char>(optopt)
                                 : std::string(given);
  return c == ':' ? option + " needs a value" : "unknown option \"" + option + "\"";
}
