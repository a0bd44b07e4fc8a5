// mpsim-debug: the simulator with a microcode author's diagnostics. It runs exactly as mpsim
// does and can add the control store listing, a line per microstep, a microstep limit and the
// instruction time table's accounting.
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/programs.hpp"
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

namespace {

using namespace mpsim;

constexpr const char* program = "mpsim-debug";

struct Options {
  bool listing = false, microsteps = false, timing = false, interactive = false;
  std::string source;
  std::optional<std::uint64_t> limit;
  std::string dir;
};

// Parses the command line; a status to exit with when there is nothing to run.
std::optional<int> parse(int argc, char** argv, Options& options) {
#ifdef MPSIM_HAVE_LIBEDIT
  const command_line& cl = debug_command_line();
#else
  command_line cl = debug_command_line();
  cl.version_note = " (without libedit: no line editing)";
#endif
  std::vector<given_option> given;
  std::vector<std::string> dirs;
  if (auto status = parse_command_line(cl, argc, argv, given, dirs)) return status;
  for (const given_option& g : given) {
    switch (g.key) {
      case debug_options::listing: options.listing = true; break;
      case debug_options::interactive: options.interactive = true; break;
      case debug_options::source: options.source = g.value; break;
      case debug_options::microsteps: options.microsteps = true; break;
      case debug_options::timing: options.timing = true; break;
      case debug_options::limit:
        options.limit = limit_of(g.value.c_str());
        if (!options.limit)
          return usage_error(cl, "--limit takes a number of microsteps, not \"" + g.value + "\"");
        break;
    }
  }
  if (dirs.size() > 1) return usage_error(cl, "one directory at most");
  if (!dirs.empty()) options.dir = dirs[0];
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
  if (options.limit) session.command_limit = *options.limit;
  if (!tell_load_problems(session.load(), program)) return 1;
  out.flush();
  Commands commands(session, out, source ? &*source : nullptr);
  if (const std::string rows = commands.rows_unlike_the_source(); !rows.empty()) {
    std::fprintf(stderr,
                 "%s: warning: %s does not assemble to the control store in mpgm.txt: rows %s "
                 "differ; list shows the source's rows, the run and explain follow mpgm.txt\n",
                 program, options.source.c_str(), rows.c_str());
  }
  const bool from_terminal = isatty(STDIN_FILENO) == 1;
  LineReader reader(from_terminal);
  int signal = 0;
  while (std::optional<std::string> line = reader.read("(mpsim) ")) {
    if (!commands.execute(*line)) break;
    // Ctrl-C at a terminal ends the command, and the user goes on. A signal that ends
    // programs (`timeout`'s SIGTERM, a closed terminal's SIGHUP), or any while the commands
    // come from a script, ends the session: no one is there to go on, and the next command
    // may run for ever.
    signal = session.interrupted_by() != 0 ? session.interrupted_by() : interrupt_signal();
    clear_interrupt();
    if (signal != 0 && (!from_terminal || signal != SIGINT)) break;
    signal = 0;
  }
  const int status = finish(out, program);
  return signal != 0 ? tell_interrupt(session.machine(), program, signal) : status;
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
