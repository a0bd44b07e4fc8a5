/*
 * Takes a run from its input files to its exit status: control store, object program and reset
 * beforehand, then the console flush or the interrupt report, with problems told on stderr.
 */
#include "control/boot.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/control_store_file.hpp"
#include "io/text_file.hpp"

namespace mpsim {

namespace {
std::string in_dir(const std::string& dir, const char* name) {
  return dir.empty() ? name : dir + "/" + name;
}
}  // namespace

std::optional<InputError> read_control_store(Machine& m, const std::string& dir) {
  TextFile mpgm(in_dir(dir, "mpgm.txt").c_str());
  return readmpgm(m, mpgm);  // a file that did not open reads as failed
}

LoadResult load_and_reset(Machine& m, Console& out, TextFile& obj) {
  m.trace = 1;
  m.core = 0;
  LoadResult result = loadprogram(m, obj, out);
  // Cleared after the load, so that the run starts at row 0 with PC 0 and zero counts, whatever
  // the load left here.
  m.Pc = 0;
  m.Z = 0;
  m.S = 0;
  m.mpc = 0;
  m.clock = 0;
  m.ninst = 0;
  return result;
}

LoadResult boot(Machine& m, Console& out, const std::string& dir) {
  // A failed control store returns here, before in.obj is opened.
  if (auto error = read_control_store(m, dir)) return LoadResult{error, {}};
  TextFile obj(in_dir(dir, "in.obj").c_str());
  return load_and_reset(m, out, obj);
}

bool tell_load_problems(const LoadResult& loaded, const char* program) {
  // The error is told first; a warning alone is printed and still lets the run go on.
  for (const auto& problem : {loaded.error, loaded.warning}) {
    if (problem) std::fprintf(stderr, "%s\n", describe(program, *problem).c_str());
  }
  return !loaded.error;
}

int finish(Console& out, const char* program) {
  if (out.flush()) return 0;
  if (out.error() != EPIPE) {
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", program,
                 std::strerror(out.error()));
  }
  return 1;
}

int tell_interrupt(const Machine& m, const char* program, int signal) {
  std::fprintf(stderr, "%s: interrupted after %lld microsteps (microaddress %d, PC %d)\n", program,
               static_cast<long long>(m.clock), m.mpc, m.Pc);
  // SIGINT, number 2, gives 130.
  return 128 + signal;
}

}  // namespace mpsim
