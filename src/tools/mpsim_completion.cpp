// mpsim-completion: writes the bash completion of every program into DIR, a file each by the
// program's name (as bash-completion loads them), from the programs' own command lines. Run
// at build time; not installed.
#include <cstdio>
#include <fstream>
#include <string>

#include "cli/programs.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: mpsim-completion DIR\n", stderr);
    return 2;
  }
  for (const mpsim::command_line* cl : mpsim::every_command_line()) {
    const std::string path = std::string(argv[1]) + "/" + std::string(cl->program);
    std::ofstream out(path, std::ios::binary);
    out << mpsim::bash_completion(*cl);
    if (!out.flush()) {
      std::fprintf(stderr, "mpsim-completion: %s: cannot write\n", path.c_str());
      return 2;
    }
  }
  return 0;
}
