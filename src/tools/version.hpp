// --version, alike in every program: its name, the package and the version, what this build
// left out, then the copyright and the licence.
#pragma once

#include <cstdio>

// `left_out`: "" or, for instance, " (without libedit: no line editing)".
inline int print_version(const char* program, const char* left_out = "") {
  std::printf(
      "%s (mpsim) %s%s\n"
      "Copyright (c) 2026 the mpsim authors\n"
      "MIT License: the file LICENSE, or <https://opensource.org/license/mit>\n",
      program, MPSIM_VERSION, left_out);
  return 0;
}
