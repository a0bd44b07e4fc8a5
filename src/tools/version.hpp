// --version, alike in every program: its name, the version, and what this build left out.
#pragma once

#include <cstdio>

// `left_out`: "" or, for instance, " (without libedit: no line editing)".
inline int print_version(const char* program, const char* left_out = "") {
  std::printf("%s %s%s\n", program, MPSIM_VERSION, left_out);
  return 0;
}
