// A debugging session: the machine of mpsim, run in steps, to breakpoints and watches, and
// backwards. Runs without breakpoints go at the simulator's speed; going back restores the
// nearest earlier checkpoint and runs forward again, since the machine is deterministic.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "control/decode.hpp"
#include "control/microstep.hpp"
#include "io/console.hpp"
#include "io/object_file.hpp"
#include "machine/machine.hpp"
#include "machine/state_names.hpp"
#include "microcode/microcode.hpp"
#include "program/instruction_set.hpp"

namespace mpsim {

class Session {
 public:
  Session(std::string dir, Console& out, const instruction_set& isa);

  // Loads the files again and starts over. After an error the session has no machine to run;
  // the caller says what was wrong (tell_load_problems).
  LoadResult load();

  struct breakpoint {
    int id;
    enum kind_t { row, pc, op } kind;
    int value;  // the row, the address, or the decode slot
    std::string text;
  };
  struct watch {
    int id;
    state_name name;
    word last;
  };

  // Why the last of step, next, continue and until stopped: `done` when it did what it was
  // asked (or spent its budget) and the machine can go on.
  enum class stop_reason { done, breakpoint, watch, ended, interrupted };
  stop_reason last_stop() const { return last_stop_; }

  // Each returns the line that says why and where the run stopped.
  std::string step(std::uint64_t microsteps);
  std::string next(std::uint64_t instructions);
  std::string go_on();  // continue
  std::string until(int row);
  std::string back(std::uint64_t microsteps);
  std::string reverse_next();

  int add_breakpoint(breakpoint::kind_t kind, int value, std::string text);
  int add_watch(const state_name& name);
  bool remove(int id);  // a breakpoint or a watch
  void remove_all();
  const std::vector<breakpoint>& breakpoints() const { return breakpoints_; }
  const std::vector<watch>& watches() const { return watches_; }

  // A microstep of the history: its clock (the count after it), its row, the machine's
  // registers and latches before it (by past_index), and the word of memory it wrote (-1),
  // with the value there before and after.
  static constexpr int past_names = register_count + state_name::rx;  // R0..R7, Pc .. rx
  struct past_microstep {
    std::int64_t clock;
    word row;
    word before[past_names];
    int wrote = -1;
    word was = 0, now = 0;
  };
  static int past_index(const state_name& n) {  // R0..R7, then Pc .. rx; -1 for the rest
    return n.kind == state_name::reg  ? n.index
           : n.kind <= state_name::rx ? register_count - 1 + static_cast<int>(n.kind)
                                      : -1;
  }
  // The microsteps from the checkpoint `back` checkpoints before now (0: the latest before
  // now) up to now; fewer where the history is shorter. `reached` says whether it starts
  // at the history's oldest.
  std::vector<past_microstep> past(std::size_t back, bool& reached) const;

  // The microaddress at which the last microstep began, -1 when the history does not reach
  // it (before the first microstep, after `set`): what a picture of the datapath lights.
  word last_microaddress() const;

  // The address of the instruction under way: the Pc of the latest microstep that ran row 0,
  // as it began (at row 0, or at a print trap, which goes on with row 0 in the same
  // microstep); -1 when the history does not reach it.
  int instruction_under_way();

  // "microaddress 5, Ir 0c64 (LOAD R3, 100), Pc 1, microstep 4"
  std::string where() const;
  // The instruction in a word, in the set's mnemonics where one matches.
  std::string instruction_text(word ir) const;
  const instruction_set& isa() const { return isa_; }

  // The most microsteps one command runs (mpsim-debug's --limit; a fuzzer's sessions must end).
  std::uint64_t command_limit = UINT64_MAX;
  // The signal that interrupted the last command that ran the machine, or 0.
  int interrupted_by() const { return interrupted_by_; }
  // What starts an ended run again, for the message that says so: the debugger's command,
  // or the page's button.
  std::string restart = "\"run\"";

  Machine& machine() { return m_; }
  const Machine& machine() const { return m_; }
  const decoded_store& store() const { return store_; }
  bool ended() const { return ended_; }
  // After `set`: the control store is the same, but checkpoints no longer lead here.
  void changed_by_hand();

 private:
  // Runs up to `budget` microsteps, stopping at breakpoints and watches; `instructions` ends
  // it after that many instruction ends, `row` before that row (-1: none).
  std::string advance(std::uint64_t budget, std::uint64_t instructions, int row, bool single_steps);
  void checkpoint();
  void replay_to(std::int64_t clock);
  // The latest microstep before now that begins at row 0 after one that ended there, within
  // the history (clock -1: none), and the Pc there; with `prints`, also one that begins at a
  // print trap. The debugger's instructions end only at a jump to row 0, the page's instruction
  // under way begins after a print too. The search goes back no further than the checkpoint
  // at or before `since`.
  struct instruction_start {
    std::int64_t clock = -1;
    word Pc = 0;
  };
  instruction_start latest_start(bool prints, std::int64_t since) const;

  std::string dir_;
  Console& out_;
  const instruction_set& isa_;
  Machine m_{};
  decoded_store store_{};
  int interrupted_by_ = 0;
  bool ended_ = false;
  stop_reason last_stop_ = stop_reason::done;
  std::vector<breakpoint> breakpoints_;
  std::vector<watch> watches_;
  int next_id_ = 1;
  std::deque<Machine> checkpoints_;  // by clock, the oldest first
  instruction_start under_way_;      // instruction_under_way's last answer,
  std::int64_t scanned_ = -1;        // found with the history up to this clock
};

}  // namespace mpsim
