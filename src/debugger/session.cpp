/*
 * Runs the simulated machine for the debugger, forwards and, by replay, backwards. The forward
 * commands all end in advance, which runs the machine in slices and after each tests for the end
 * of the run, an interrupt, a watch, the command's goal and the breakpoints, in that order. Copies
 * of the whole machine are kept as checkpoints; to go back or look into the past, one is copied
 * and run forward with its output discarded. Replay must lead to the present state, so a change
 * made by hand has to be followed by changed_by_hand. A successful load comes before any of this.
 */
#include "debugger/session.hpp"

#include <cstdio>
#include <cstring>

#include "control/boot.hpp"
#include "control/traps.hpp"
#include "io/interrupt.hpp"
#include "machine/instruction_word.hpp"
#include "machine/row_model.hpp"

namespace mpsim {

namespace {

constexpr std::int64_t checkpoint_every = 1 << 16;  // microsteps
constexpr std::size_t checkpoints_kept = 40;        // so back reaches 2.5 million microsteps

}  // namespace

Session::Session(std::string dir, Console& out, const instruction_set& isa)
    : dir_(std::move(dir)), out_(out), isa_(isa) {}

// Breakpoints and watches survive a reload. The store is decoded after boot has filled the
// machine, and the first checkpoint follows, so that history begins at the booted state. After a
// boot error there is no checkpoint.
LoadResult Session::load() {
  m_ = Machine{};
  ended_ = false;
  checkpoints_.clear();
  scanned_ = -1;
  LoadResult loaded = boot(m_, out_, dir_);
  if (loaded.error) return loaded;
  store_ = decode_control_store(m_);
  checkpoint();
  for (watch& w : watches_) w.last = w.name.of(m_);
  return loaded;
}

std::string Session::instruction_text(word ir) const { return mpsim::instruction_text(isa_, ir); }

std::string Session::where() const {
  char ir[16];
  std::snprintf(ir, sizeof ir, "%4x", static_cast<std::uint32_t>(m_.Ir));
  std::string at = "microaddress " + std::to_string(m_.mpc) + ", Ir " + ir + " (" +
                   instruction_text(m_.Ir) + "), Pc " + std::to_string(m_.Pc) + ", microstep " +
                   std::to_string(m_.clock);
  // At row 0 an instruction is about to begin: the one at M[Pc], which Ir does not hold yet.
  if (m_.mpc == 0) {
    at += "; next: " + instruction_text(m_.M[memory_index(m_.Pc)]) + " at " + std::to_string(m_.Pc);
  }
  return at;
}

void Session::checkpoint() {
  // Called after each slice, but it keeps a copy only once 65536 microsteps have passed since the
  // newest one. The oldest is dropped beyond the limit, which shortens how far back can go.
  if (!checkpoints_.empty() && m_.clock < checkpoints_.back().clock + checkpoint_every) return;
  checkpoints_.push_back(m_);
  if (checkpoints_.size() > checkpoints_kept) checkpoints_.pop_front();
}

void Session::changed_by_hand() {
  checkpoints_.clear();
  scanned_ = -1;
  checkpoints_.push_back(m_);
  for (watch& w : watches_) w.last = w.name.of(m_);
}

int Session::add_breakpoint(breakpoint::kind_t kind, int value, std::string text) {
  breakpoints_.push_back({next_id_, kind, value, std::move(text)});
  // Breakpoints and watches draw on the same counter, so an id names one thing and is not used
  // again after a removal.
  return next_id_++;
}

int Session::add_watch(const state_name& name) {
  watches_.push_back({next_id_, name, name.of(m_)});
  return next_id_++;
}

bool Session::remove(int id) {
  for (auto it = breakpoints_.begin(); it != breakpoints_.end(); ++it) {
    if (it->id == id) {
      breakpoints_.erase(it);
      return true;
    }
  }
  for (auto it = watches_.begin(); it != watches_.end(); ++it) {
    if (it->id == id) {
      watches_.erase(it);
      return true;
    }
  }
  return false;
}

void Session::remove_all() {
  breakpoints_.clear();
  watches_.clear();
}

// Runs until one of the limits is met and returns the stop message. budget counts microsteps,
// instructions counts returns to row 0 (0: no such goal), row is a microaddress to reach (-1:
// none), and single_steps makes every row a place to stop and test.
std::string Session::advance(std::uint64_t budget, std::uint64_t instructions, int row,
                             bool single_steps) {
  if (ended_) {
    last_stop_ = stop_reason::ended;
    return "the run has ended; " + restart + " starts it again";
  }
  run_stops stops;
  stops.resume = true;
  // These stops are coarse: a pc breakpoint stops at every row 0, where instructions begin, and an
  // op breakpoint at its slot's row. Whether one is really hit is decided after the run returns.
  for (const breakpoint& b : breakpoints_) {
    const int at = b.kind == breakpoint::row  ? b.value
                   : b.kind == breakpoint::pc ? 0
                                              : decode_slots[b.value].row();
    if (at < control_store_rows) stops.before_row[at] = true;
  }
  if (row >= 0) stops.before_row[row] = true;
  stops.after_instruction = instructions > 0;
  // A watched value may change in any microstep, so each row has to be a stop for the change to be
  // seen where it happens.
  if (single_steps || !watches_.empty()) {
    for (bool& b : stops.before_row) b = true;
    stops.before_trap = true;
  }
  bool any = stops.after_instruction || stops.before_trap;
  for (bool b : stops.before_row) any = any || b;

  budget = std::min(budget, command_limit);
  const std::int64_t start = m_.clock;
  std::uint64_t ended_instructions = 0;
  clear_interrupt();
  interrupted_by_ = 0;
  last_stop_ = stop_reason::done;
  while (true) {
    const std::uint64_t used = static_cast<std::uint64_t>(m_.clock - start);
    if (used >= budget) return "stopped at " + where();
    // Slices end on the checkpoints' grid, so that each checkpoint falls between two.
    const std::uint64_t to_grid =
        static_cast<std::uint64_t>(checkpoint_every - m_.clock % checkpoint_every);
    const std::int64_t before = m_.clock;
    const bool going =
        run(m_, store_, out_, std::min(budget - used, to_grid), any ? &stops : nullptr);
    out_.flush();
    checkpoint();
    if (!going) {
      ended_ = true;
      last_stop_ = stop_reason::ended;
      const bool undef = m_.mpc == undefined_op_state || IRr1(m_.Ir) != 0;
      return std::string("the run ended at ") + (undef ? "\"undef opcode\"" : "the stop trap") +
             ": " + where();
    }
    if (interrupt_signal() != 0) {
      interrupted_by_ = interrupt_signal();
      clear_interrupt();
      last_stop_ = stop_reason::interrupted;
      return "interrupted at " + where();
    }
    for (watch& w : watches_) {
      const word now = w.name.of(m_);
      if (now == w.last) continue;
      const word old = w.last;
      // All watches are renewed, not just the one reported, so a second value that changed in the
      // same microstep does not cause another stop later.
      for (watch& other : watches_) other.last = other.name.of(m_);
      last_stop_ = stop_reason::watch;
      return "watch " + std::to_string(w.id) + " " + w.name.text() + ": " + std::to_string(old) +
             " -> " + std::to_string(now) + " at " + where();
    }
    // If the slice ran no microstep, the machine has not arrived anywhere, so its position must
    // not count as reaching a goal or a breakpoint.
    if (m_.clock == before) continue;
    if (instructions > 0 && m_.mpc == 0 && ++ended_instructions == instructions)
      return "stopped at " + where();
    if (row >= 0 && m_.mpc == row) return "stopped at " + where();
    for (const breakpoint& b : breakpoints_) {
      bool hit = false;
      if (b.kind == breakpoint::row) hit = m_.mpc == b.value;
      if (b.kind == breakpoint::pc) hit = m_.mpc == 0 && m_.Pc == b.value;
      if (b.kind == breakpoint::op) {
        // The row alone is not enough, since another instruction can run on into it; Ir must
        // select this slot too.
        hit = m_.mpc == decode_slots[b.value].row() && slot_of(m_.Ir) == b.value;
      }
      if (!hit) continue;
      last_stop_ = stop_reason::breakpoint;
      return "breakpoint " + std::to_string(b.id) + " (" + b.text + ") at " + where();
    }
  }
}

std::string Session::step(std::uint64_t n) { return advance(n, 0, -1, true); }
std::string Session::next(std::uint64_t n) { return advance(UINT64_MAX, n, -1, false); }
std::string Session::go_on() { return advance(UINT64_MAX, 0, -1, false); }
std::string Session::until(int row) { return advance(UINT64_MAX, 0, row, false); }

// Back to microstep `clock`: the nearest checkpoint before it, then forward again without
// printing what was printed already.
void Session::replay_to(std::int64_t clock) {
  while (checkpoints_.back().clock > clock) checkpoints_.pop_back();
  // With the checkpoint at 65536 and the target at 65600, 64 microsteps are run again. No stops
  // are passed, so breakpoints cannot end the replay early.
  m_ = checkpoints_.back();
  std::string discarded;
  Console quiet(&discarded);
  run(m_, store_, quiet, static_cast<std::uint64_t>(clock - m_.clock));
  ended_ = false;
  for (watch& w : watches_) w.last = w.name.of(m_);
}

std::vector<Session::past_microstep> Session::past(std::size_t back, bool& reached) const {
  std::size_t first = checkpoints_.size();  // the latest before now, then `back` before it
  while (first > 0 && checkpoints_[first - 1].clock >= m_.clock) --first;
  // With five checkpoints before now and back = 1, the replay starts at index 3, one before the
  // latest. With too few it starts at the oldest, and reached reports that.
  first = first > back + 1 ? first - back - 1 : 0;
  reached = first == 0;
  std::vector<past_microstep> out;
  if (checkpoints_.empty()) return out;
  static Machine probe;  // a machine is too large for some stacks
  probe = checkpoints_[first];
  std::string discarded;
  Console quiet(&discarded);
  state_name names[past_names];  // each at its past_index
  for (int r = 0; r < register_count; ++r)
    names[past_index({state_name::reg, r})] = {state_name::reg, r};
  for (int k = state_name::pc; k <= state_name::rx; ++k) {
    const state_name n{static_cast<state_name::kind_t>(k), 0};
    names[past_index(n)] = n;
  }
  while (probe.clock < m_.clock) {
    past_microstep p{probe.clock + 1, probe.mpc, {}, -1};
    for (int i = 0; i < past_names; ++i) p.before[i] = names[i].of(probe);
    const bool writes =
        probe.mpc < control_store_rows && model_of(probe.ms[probe.mpc]).does(action::write);
    static word memory[memory_words];  // before a write, whose address the row may set
    if (writes) std::memcpy(memory, probe.M, sizeof memory);
    if (!run(probe, store_, quiet, 1)) break;
    if (writes) {
      // Mar is read after the microstep, because the row that writes may also have set it.
      p.wrote = memory_index(probe.Mar);
      p.was = memory[p.wrote], p.now = probe.M[p.wrote];
    }
    out.push_back(p);
  }
  return out;
}

word Session::last_microaddress() const {
  for (auto it = checkpoints_.rbegin(); it != checkpoints_.rend(); ++it) {
    if (it->clock >= m_.clock) continue;
    static Machine probe;  // a machine is too large for some stacks
    probe = *it;
    std::string discarded;
    Console quiet(&discarded);
    // Stopping one microstep short of now leaves in mpc the row that ran last.
    run(probe, store_, quiet, static_cast<std::uint64_t>(m_.clock - 1 - probe.clock));
    return probe.mpc;
  }
  return -1;
}

std::string Session::back(std::uint64_t n) {
  const std::int64_t oldest = checkpoints_.front().clock;
  if (m_.clock == 0) return "at the start: there is no microstep to go back over";
  // After a change by hand the oldest checkpoint is the present one, so even one step back is
  // refused.
  if (n > static_cast<std::uint64_t>(m_.clock - oldest)) {
    return "error: the history reaches back " + std::to_string(m_.clock - oldest) +
           " microsteps, to microstep " + std::to_string(oldest);
  }
  replay_to(m_.clock - static_cast<std::int64_t>(n));
  return "back at " + where();
}

// Finds the latest start strictly before now; a negative clock in the result means none. A start
// is a machine at row 0 or, with prints, one at the print trap.
Session::instruction_start Session::latest_start(bool prints, std::int64_t since) const {
  const std::int64_t now = m_.clock;
  run_stops ends;
  ends.after_instruction = true;
  ends.before_trap = prints;
  ends.resume = true;  // on from a stop before a trap
  auto begins = [&](const Machine& at) {
    return at.mpc == 0 || (prints && at.mpc == trap_state && IRr1(at.Ir) == trap_print);
  };
  // Each stretch from a checkpoint to the next is searched once, the latest first.
  std::int64_t until = now;
  for (auto it = checkpoints_.rbegin(); it != checkpoints_.rend(); ++it) {
    if (it->clock >= now) continue;
    static Machine probe;
    probe = *it;
    std::string discarded;
    Console quiet(&discarded);
    instruction_start latest;
    if (begins(probe)) latest = {probe.clock, probe.Pc};
    while (probe.clock < until &&
           run(probe, store_, quiet, static_cast<std::uint64_t>(until - probe.clock), &ends)) {
      if (begins(probe) && probe.clock < until) latest = {probe.clock, probe.Pc};
    }
    // Stretches are searched from the newest, so the first find is the answer. One that begins at
    // or before since has covered all that is new, and the search ends there.
    if (latest.clock >= 0 || it->clock <= since) return latest;
    until = it->clock;
  }
  return {};
}

int Session::instruction_under_way() {
  if (m_.mpc == 0) return m_.Pc;
  // Only what has run since the last answer is searched, unless the machine went back.
  const bool known = scanned_ >= 0 && scanned_ <= m_.clock;
  // With scanned_ at 500 and the clock at 700, the search need not go past the checkpoint at or
  // before 500. Finding nothing means that the instruction of the last answer is still under way.
  const instruction_start later = latest_start(true, known ? scanned_ : -1);
  if (later.clock >= 0 || !known) under_way_ = later;
  scanned_ = m_.clock;
  return under_way_.clock < 0 ? -1 : under_way_.Pc;
}

// In the middle of an instruction this returns to its own start; at row 0 the present start does
// not count, so it goes to the one before.
std::string Session::reverse_next() {
  const instruction_start latest = latest_start(false, -1);
  if (latest.clock < 0) return "error: no instruction began within the history";
  replay_to(latest.clock);
  return "back at " + where();
}

}  // namespace mpsim
