// mpsim-debug: the simulator with a microcode author's diagnostics. It runs exactly as mpsim
// does and can add the control store listing, a line per microstep, a microstep limit and the
// instruction time table's accounting.
#include <getopt.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "control/boot.hpp"
#include "control/diagnostics.hpp"
#include "control/microstep.hpp"
#include "control/run_loop.hpp"
#include "control/traps.hpp"
#include "debugger/commands.hpp"
#include "debugger/line_reader.hpp"
#include "debugger/session.hpp"
#include "io/format.hpp"
#include "io/interrupt.hpp"
#include "microcode/assembler.hpp"
#include "tools/limit.hpp"
#include "tools/usage.hpp"
#include "tools/version.hpp"

namespace {

using namespace mpsim;

constexpr const char* program = "mpsim-debug";

constexpr const char* usage =
    "usage: mpsim-debug [--listing] [--microsteps] [--limit N] [--timing] [DIR]\n"
    "       mpsim-debug --interactive [--source FILE.mc] [DIR]\n"
    "Runs \"mpgm.txt\" on \"in.obj\" from DIR (default: the current directory) as mpsim does.\n"
    "  --listing      print the control store listing of \"mpgm.txt\" and exit\n"
    "  --microsteps   before every microstep print: mpc, the instruction in ir, pc, mar, mdr\n"
    "  --limit N      end the run after N microsteps if no trap has ended it\n"
    "  --timing       also charge every instruction by the instruction time table and print\n"
    "                 \"timing table: ...\" after the statistics line\n"
    "  -i, --interactive  wait for commands: step, next, continue, break, watch, back, print,\n"
    "                 set, list, explain, ... (\"help\" lists them)\n"
    "  --source FILE.mc   the microcode source of \"mpgm.txt\", for list and the mnemonics\n"
    "  --version      print the version and exit\n"
    "  -h, --help     print this help and exit\n";

struct Options {
  bool listing = false, microsteps = false, timing = false, interactive = false;
  std::string source;
  std::optional<std::uint64_t> limit;
  std::string dir;
};

int usage_error(const std::string& why) { return ::usage_error(program, why); }

// Parses the command line; a status to exit with when there is nothing to run.
std::optional<int> parse(int argc, char** argv, Options& options) {
  static const option long_options[] = {
      {"listing", no_argument, nullptr, 'l'},
      {"microsteps", no_argument, nullptr, 'm'},
      {"limit", required_argument, nullptr, 'n'},
      {"timing", no_argument, nullptr, 't'},
      {"help", no_argument, nullptr, 'h'},
      {"interactive", no_argument, nullptr, 'i'},
      {"source", required_argument, nullptr, 's'},
      {"version", no_argument, nullptr, 'v'},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, ":ih", long_options, nullptr)) != -1;) {
    switch (c) {
      case 'l': options.listing = true; break;
      case 'i': options.interactive = true; break;
      case 's': options.source = optarg; break;
      case 'm': options.microsteps = true; break;
      case 't': options.timing = true; break;
      case 'n':
        options.limit = limit_of(optarg);
        if (!options.limit) {
          return usage_error("--limit takes a number of microsteps, not \"" + std::string(optarg) +
                             "\"");
        }
        break;
      case 'h': std::fputs(usage, stdout); return 0;
#ifdef MPSIM_HAVE_LIBEDIT
      case 'v': return print_version(program);
#else
      case 'v': return print_version(program, " (without libedit: no line editing)");
#endif
      default: return usage_error(getopt_error(c, optopt, argv[optind - 1]));
    }
  }
  if (argc - optind > 1) return usage_error("one directory at most");
  if (optind < argc) options.dir = argv[optind];
  return std::nullopt;
}

// The run of mpsim with what the options add; the signal of an interrupt that stopped it, or 0.
// Only the per-microstep lines need the run taken one microstep at a time; the loop itself
// keeps the timing account.
int debug_run(Machine& m, Console& out, const Options& options) {
  const decoded_store store = decode_control_store(m);
  const std::uint64_t budget = options.limit ? *options.limit : UINT64_MAX;
  instruction_times times;
  run_stops stops;
  if (options.timing) stops.timing = &times;
  run_end end{};
  if (!options.microsteps) {
    end = run_sliced(m, store, out, budget, options.timing ? &stops : nullptr);
  } else {
    // The run stops before every microstep for its line, a trap state's included.
    stops.resume = true;
    stops.before_trap = true;
    for (bool& b : stops.before_row) b = true;
    std::int64_t flushed = 0;
    while (!end.ended && end.signal == 0 && static_cast<std::uint64_t>(m.clock) < budget) {
      showms(m, out);
      end.ended = !run(
          m, store, out,
          std::min<std::uint64_t>(budget - static_cast<std::uint64_t>(m.clock), slice_microsteps),
          &stops);
      if (m.clock - flushed >= static_cast<std::int64_t>(slice_microsteps)) {
        out.flush_if_waiting();
        flushed = m.clock;
      }
      end.signal = interrupt_signal();
    }
  }
  if (!end.ended) stop_early(m, out);  // a limit or an interrupt ends a run still going
  if (options.timing) statistics_line(out, "timing table: ", times.instructions, times.clocks);
  return end.signal;
}

// The interactive debugger: commands from a terminal or a script on standard input.
int interactive(Console& out, const Options& options) {
  std::optional<microprogram> source;
  std::string isa_text = bundled_isa_source, isa_name = "the bundled instruction set";
  if (!options.source.empty()) {
    std::string error;
    std::optional<Source> text = read_source(options.source, error);
    if (!text) {
      std::fprintf(stderr, "%s: %s: %s\n", program, options.source.c_str(), error.c_str());
      return 1;
    }
    Diagnostics d;
    source = assemble_microcode(*text, d);
    d.print(stderr, *text);
    if (d.has_errors()) return 1;
    isa_text = text->text();
    isa_name = options.source;
  }
  Source isa_source(isa_name, isa_text);
  Diagnostics d;
  const instruction_set isa = *instruction_set_of(isa_source, d);
  Session session(options.dir, out, isa);
  if (!tell_load_problems(session.load(), program)) return 1;
  out.flush();
  Commands commands(session, out, source ? &*source : nullptr);
  LineReader reader(isatty(STDIN_FILENO) == 1);
  while (std::optional<std::string> line = reader.read("(mpsim) ")) {
    if (!commands.execute(*line)) break;
    clear_interrupt();
  }
  return finish(out, program);
}

Machine machine;

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (auto status = parse(argc, argv, options)) return *status;
  catch_interrupts();
  static Console out(stdout, isatty(STDOUT_FILENO) == 1);
  if (options.listing) {
    if (!tell_load_problems(LoadResult{read_control_store(machine, options.dir), {}}, program)) {
      return 1;
    }
    printout(machine, out);  // the 34 lines and nothing else: scripts read them
    return finish(out, program);
  }
  if (options.interactive) return interactive(out, options);
  if (!tell_load_problems(boot(machine, out, options.dir), program)) return 1;
  const int signal = debug_run(machine, out, options);
  const int status = finish(out, program);
  return signal != 0 ? tell_interrupt(machine, program, signal) : status;
}
