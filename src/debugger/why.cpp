/*
 * Explains a value by walking its causes backwards through the session's history and joining one
 * sentence per cause. A work list holds what is still to be told; explain takes the front entry,
 * finds the microstep that set it, words the answer and puts what that microstep read back at the
 * front. Positions are indexes into the loaded history, so they all have to move together when
 * older microsteps are loaded in front of them. Position j means just before microstep j, and j +
 * 1 means just after it; choosing between the two decides whether a cause may lie in the same
 * microstep or must be earlier.
 */
#include "debugger/why.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "machine/instruction_word.hpp"
#include "machine/positions.hpp"
#include "machine/row_model.hpp"

namespace mpsim {

namespace {

using past = std::vector<Session::past_microstep>;

// A value to account for: `name` as it was before microstep `at` of the history (at its size:
// now), or, `on_bus`, what the bus carried in microstep `at`.
struct wanted {
  state_name name;
  std::size_t at;
  bool on_bus = false;
};

// One walk over one session. It keeps a reference to the session and reads the live machine for
// present values, so the machine must not run while a story is in use.
class story {
 public:
  explicit story(const Session& s) : s_(s) { load(); }

  std::string tell(const state_name& name, int steps) {
    // The size of the history is the position for now. It stays so after a load, because the shift
    // added to it is exactly the growth of the history.
    todo_ = {{name, h_.size()}};
    std::string out;
    for (int step = 0; step < steps && !todo_.empty(); ++step) {
      const wanted w = todo_.front();
      todo_.pop_front();
      out += (out.empty() ? "" : "; ") + explain(w);
    }
    // The dots mean that the steps ran out while causes were still waiting.
    return out + (todo_.empty() ? "" : "; ...");
  }

 private:
  // The history from one checkpoint further back each time: what is still to be told moves
  // with it.
  void load() {
    // Both histories end at now, so older microsteps appear at the front and each old index grows
    // by the difference in size. With 40 microsteps before and 100 after, index 12 becomes 72.
    const std::size_t had = h_.size();
    h_ = s_.past(back_, reached_);
    shift_ = h_.size() - had;
    for (wanted& w : todo_) w.at += shift_;
  }
  // The row that microstep `j` ran: a print trap goes on with row 0 in its microstep (a stop
  // trap ends the run, and the history has no microstep of it).
  int row_at(std::size_t j) const { return h_[j].row < control_store_rows ? h_[j].row : 0; }
  row_model model_at(std::size_t j) const { return model_of(s_.machine().ms[row_at(j)]); }
  // Whether the row of microstep `j` asserts a position of `g`.
  bool drives(std::size_t j, position_group g) const {
    return (mask_of(s_.machine().ms[row_at(j)]) & group_mask(g)) != 0;
  }
  // The value of a name just before microstep `at`. Asking at j + 1 gives the value after
  // microstep j: from the next microstep's record, or from the live machine when j is the latest.
  word value(const state_name& n, std::size_t at) const {
    if (n.kind == state_name::memory) {  // what the last write before wrote, or the next found
      for (std::size_t j = std::min(at, h_.size()); j-- > 0;)
        if (h_[j].wrote == n.index) return h_[j].now;
      // With no earlier write known, the first later write recorded what it replaced, and that is
      // what the word held at `at`. If neither exists, the word has not changed within the loaded
      // history and the machine still holds it.
      for (std::size_t j = at; j < h_.size(); ++j)
        if (h_[j].wrote == n.index) return h_[j].was;
      return n.of(s_.machine());
    }
    const int i = Session::past_index(n);
    // Names without a place in the record can be read only as they are now.
    if (at >= h_.size() || i < 0) return n.of(s_.machine());
    return h_[at].before[i];
  }
  // Whether the row of microstep `j` sets `n`, whether or not the value changes.
  bool sets(std::size_t j, const state_name& n) const {
    const row_model m = model_at(j);
    switch (n.kind) {
      case state_name::reg:
        // The register is chosen by rx as it stands after the microstep, so that a selection made
        // by the same row counts.
        return m.does(action::r_from_bus) && value({state_name::rx, 0}, j + 1) == n.index;
      case state_name::pc: return m.does(action::pc_from_bus) || m.does(action::count_pc);
      case state_name::ir: return m.does(action::ir_from_bus);
      case state_name::mar: return m.does(action::mar_from_bus);
      case state_name::mdr: return m.does(action::mdr_from_bus) || m.does(action::read);
      case state_name::bus: return drives(j, position_group::bus_source);
      case state_name::p1: return drives(j, position_group::p1_source);
      case state_name::p2: return drives(j, position_group::p2_source);
      case state_name::muxi1: return m.does(action::muxi1_from_r2);
      // The flags are set together with T by the same ALU positions, so one test serves all three.
      case state_name::t:
      case state_name::z:
      case state_name::s: return drives(j, position_group::alu);
      case state_name::rx: return drives(j, position_group::register_select);
      case state_name::memory: return h_[j].wrote == n.index;
      case state_name::mpc: return true;
    }
    return false;
  }
  // The last microstep before `at` that set `n`; the history goes further back while it can.
  std::optional<std::size_t> set_before(const state_name& n, std::size_t& at) {
    for (;;) {
      for (std::size_t j = at; j-- > 0;)
        if (sets(j, n)) return j;
      // At most three loads beyond the first, which bounds the search for a value that was set
      // long ago or not at all.
      if (reached_ || back_ >= 3) return std::nullopt;
      ++back_;
      load();
      // The caller's entry has already left the work list, so load did not move it. It is shifted
      // here through the reference, and the search then starts again from the same moment.
      at += shift_;
    }
  }
  std::string reg_text(int r, std::size_t at) const {
    return "R" + std::to_string(r) + " = " + std::to_string(value({state_name::reg, r}, at));
  }

  // Takes its entry by value because set_before may move the position. New causes go to the front,
  // so a chain is followed down before an older waiting cause is told.
  std::string explain(wanted w) {
    if (w.on_bus) return bus_in(w.at);
    const std::string head = w.name.text() + " = " + std::to_string(value(w.name, w.at)) + ": ";
    const std::optional<std::size_t> found = set_before(w.name, w.at);
    if (!found) {
      // A clock is the count after its microstep, so the one before the oldest microstep is that
      // clock less one. An oldest clock of 1 gives 0: the history reaches the very start.
      const std::int64_t since = h_.empty() ? s_.machine().clock : h_.front().clock - 1;
      if (reached_ && since == 0)
        return head + "no row set it: the program's load or a set gave it";
      return head + "no row set it since microstep " + std::to_string(since) +
             (reached_ ? ", as far back as the history goes" : "");
    }
    const std::size_t j = *found;
    const row_model model = model_at(j);
    const std::string at =
        " at clock " + std::to_string(h_[j].clock) + " by row " + std::to_string(row_at(j));
    const word ir = value({state_name::ir, 0}, j);
    switch (w.name.kind) {
      case state_name::reg: {
        const std::string from = model.does(action::select_r)    ? " from r"
                                 : model.does(action::select_r1) ? " from r1"
                                 : model.does(action::select_r2) ? " from r2"
                                                                 : ", selected before";
        // The bus is asked about in microstep j itself, not before it, since the register took
        // what the bus carried there.
        todo_.push_front({{state_name::bus, 0}, j, true});
        return head + "written" + at + " (R[rx] <- bus, rx = " + std::to_string(w.name.index) +
               from + ")";
      }
      case state_name::pc:
        if (model.does(action::count_pc)) {
          // Position j asks for Pc before this count, so the next step finds an earlier setting
          // and not this one again.
          todo_.push_front({w.name, j});
          return head + "counted up" + at + " (Pc + 1)";
        }
        todo_.push_front({{state_name::bus, 0}, j, true});
        return head + "written" + at + " (Pc <- bus)";
      case state_name::mdr:
        if (model.does(action::read)) {
          // The address comes from Mar after the microstep, while the word is looked up as it was
          // before it.
          const int address = memory_index(value({state_name::mar, 0}, j + 1));
          todo_.push_front({{state_name::memory, address}, j});
          return head + "read" + at + " from M[" + std::to_string(address) + "] (Mdr <- M[Mar])";
        }
        // Mdr is set by a read or from the bus, so what is left here is the bus.
        [[fallthrough]];
      case state_name::ir:
      case state_name::mar:
        todo_.push_front({{state_name::bus, 0}, j, true});
        return head + "written" + at + " (" + w.name.text() + " <- bus)";
      case state_name::t: {
        const word p1 = value({state_name::p1, 0}, j + 1), p2 = value({state_name::p2, 0}, j + 1);
        std::string how;
        if (model.does(action::alu_pass)) how = "p1 = " + std::to_string(p1);
        if (model.does(action::alu_increment)) how = "p1 + 1 = " + std::to_string(p1) + " + 1";
        for (const auto& [a, op] :
             {std::pair{action::alu_add, " + "}, {action::alu_subtract, " - "}})
          if (model.does(a))
            how = "p1" + std::string(op) + "p2 = " + std::to_string(p1) + op + std::to_string(p2);
        // The texts for two operands are the ones that contain p2, so pass and increment do not
        // follow it. It is pushed before p1 so that p1 is told first.
        if (how.find("p2") != std::string::npos) todo_.push_front({{state_name::p2, 0}, j + 1});
        todo_.push_front({{state_name::p1, 0}, j + 1});
        return head + "set" + at + " as " + how;
      }
      case state_name::z:
      case state_name::s:
        // Position j + 1 lets the search find microstep j again, where the same row set T.
        todo_.push_front({{state_name::t, 0}, j + 1});
        return head + "set with T" + at;
      case state_name::p1: {
        const int r = model.does(action::p1_from_r1) ? IRr1(value({state_name::ir, 0}, j + 1))
                                                     : IRr2(value({state_name::ir, 0}, j + 1));
        todo_.push_front({{state_name::reg, r}, j + 1});
        return head + "p1 <- R[" + (model.does(action::p1_from_r1) ? "r1" : "r2") + "] (" +
               reg_text(r, j + 1) + ")" + at;
      }
      case state_name::p2:
        if (model.does(action::p2_from_bus)) {
          todo_.push_front({{state_name::bus, 0}, j, true});
          return head + "p2 <- bus" + at;
        }
        todo_.push_front({{state_name::muxi1, 0}, j + 1});
        return head + "p2 <- muxi1" + at;
      case state_name::muxi1: {
        const int r = IRr2(value({state_name::ir, 0}, j + 1));
        todo_.push_front({{state_name::reg, r}, j + 1});
        return head + "muxi1 <- R[r2] (" + reg_text(r, j + 1) + ")" + at;
      }
      case state_name::bus: return head + bus_in(j);
      case state_name::memory:
        todo_.push_front({{state_name::mdr, 0}, j + 1});
        return head + "written" + at + " (M[Mar] <- Mdr)";
      // Nothing is pushed: the chain ends with the field of Ir that made the selection.
      case state_name::rx:
        return head + "selected" + at + " from the " +
               (model.does(action::select_r)    ? "r field (" + std::to_string(IRr(ir))
                : model.does(action::select_r1) ? "r1 field (" + std::to_string(IRr1(ir))
                                                : "r2 field (" + std::to_string(IRr2(ir))) +
               ") of Ir";
      case state_name::mpc: return head + "where the run stands";
    }
    return head;
  }

  // What the bus carried in microstep `j`: what its row drove onto it, or what the last row
  // that drove it left there.
  std::string bus_in(std::size_t j) {
    const row_model model = model_at(j);
    const std::string carried = " (" + std::to_string(value({state_name::bus, 0}, j + 1)) + ")";
    auto from = [&](state_name::kind_t k, const char* name) {
      // The source is followed as it was before the microstep, so a load of the same latch by this
      // row is not taken for the cause.
      todo_.push_front({{k, 0}, j});
      return std::string("the bus carried ") + name + carried;
    };
    if (model.does(action::bus_from_t)) return from(state_name::t, "T");
    if (model.does(action::bus_from_mdr)) return from(state_name::mdr, "Mdr");
    if (model.does(action::bus_from_mar)) return from(state_name::mar, "Mar");
    if (model.does(action::bus_from_pc)) return from(state_name::pc, "Pc");
    if (model.does(action::bus_from_low)) return "the bus carried the low field of Ir" + carried;
    if (model.does(action::bus_from_ads)) return "the bus carried the ads field of Ir" + carried;
    if (model.does(action::bus_from_r)) {
      const int r = value({state_name::rx, 0}, j + 1);
      todo_.push_front({{state_name::reg, r}, j});
      return "the bus carried R[rx] (" + reg_text(r, j) + ")";
    }
    // The search for an earlier driver stays within the loaded history and, unlike set_before,
    // does not extend it.
    for (std::size_t k = j; k-- > 0;) {
      if (!sets(k, {state_name::bus, 0})) continue;
      todo_.push_front({{state_name::bus, 0}, k, true});
      return "row " + std::to_string(row_at(j)) + " drives no bus: it carried what clock " +
             std::to_string(h_[k].clock) + " left" + carried;
    }
    return "the bus, driven by no row within the history, carried" + carried;
  }

  const Session& s_;
  past h_;
  std::deque<wanted> todo_;
  // back_ is how many checkpoints further back the history has been asked for; shift_ is how far
  // the last load moved the indexes.
  std::size_t back_ = 0, shift_ = 0;
  bool reached_ = false;
};

}  // namespace

std::string why(const Session& s, const state_name& name, int steps) {
  return story(s).tell(name, steps);
}

}  // namespace mpsim
