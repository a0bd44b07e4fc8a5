#include "equiv/synthesis.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <set>
#include <thread>

#include "check/flow.hpp"
#include "control/decode.hpp"
#include "equiv/symbolic.hpp"
#include "machine/row_model.hpp"
#include "microcode/actions.hpp"

namespace mpsim {

namespace {

using store = char[control_store_rows][row_positions];
using clock = std::chrono::steady_clock;

// The groups of a row that act on the datapath, in the order of the clock.
constexpr int datapath_groups = static_cast<int>(position_group::program_counter) + 1;
constexpr int address_bits = 6;  // microaddresses 0..35 as the solver holds them

// What a group's positions can do in one row: each distinct sequence of actions that the row
// model gives a set of them, with the fewest positions that give it. The search chooses among
// these, so that two rows alike in what they do are one choice.
struct option {
  position_mask mask;
  std::vector<action> actions;
};
std::vector<option> options_of(position_group g) {
  const int first = first_of(g), count = last_of(g) - first + 1;
  std::vector<position_mask> masks;
  for (position_mask m = 0; m < (position_mask{1} << count); ++m) masks.push_back(m << first);
  std::stable_sort(masks.begin(), masks.end(), [](position_mask a, position_mask b) {
    return __builtin_popcountll(a) < __builtin_popcountll(b);
  });
  std::vector<option> out;
  for (const position_mask m : masks) {
    const row_model r = model_of(m);
    std::vector<action> actions = g == position_group::next_address
                                      ? std::vector<action>{r.next}
                                      : std::vector<action>(r.actions, r.actions + r.count);
    if (std::none_of(out.begin(), out.end(), [&](const option& o) { return o.actions == actions; }))
      out.push_back({m, std::move(actions)});
  }
  return out;
}
const std::vector<option>& options_in(position_group g) {
  static const auto all = [] {
    std::vector<std::vector<option>> v;
    for (int k = 0; k <= static_cast<int>(position_group::next_address); ++k)
      v.push_back(options_of(static_cast<position_group>(k)));
    return v;
  }();
  return all[static_cast<int>(g)];
}

int bits_for(std::size_t n) {
  int b = 1;
  while ((std::size_t{1} << b) < n) ++b;
  return b;
}

// One of several values: the one whose condition holds, the conditions excluding each other
// but the last's, which is the value where none holds. Values that are the same formula are
// one branch, so that a place no choice changes stays as it was.
z3::expr chosen(const std::vector<std::pair<z3::expr, z3::expr>>& alternatives) {
  const z3::expr& otherwise = alternatives.back().second;
  std::vector<std::pair<z3::expr, z3::expr>> distinct;  // value, when
  for (std::size_t k = 0; k + 1 < alternatives.size(); ++k) {
    const z3::expr& value = alternatives[k].second;
    if (z3::eq(value, otherwise)) continue;
    auto same = std::find_if(distinct.begin(), distinct.end(),
                             [&](const auto& d) { return z3::eq(d.first, value); });
    if (same == distinct.end())
      distinct.emplace_back(value, alternatives[k].first);
    else
      same->second = same->second || alternatives[k].first;
  }
  z3::expr e = otherwise;
  for (const auto& [value, when] : distinct) e = z3::ite(when, value, e);
  return e;
}

z3::expr symbolic_state::*const places[] = {
    &symbolic_state::R,   &symbolic_state::M,     &symbolic_state::Pc,  &symbolic_state::Ir,
    &symbolic_state::Mar, &symbolic_state::Mdr,   &symbolic_state::bus, &symbolic_state::p1,
    &symbolic_state::p2,  &symbolic_state::muxi1, &symbolic_state::T,   &symbolic_state::Z,
    &symbolic_state::S,   &symbolic_state::rx};

symbolic_state chosen(const std::vector<std::pair<z3::expr, symbolic_state>>& alternatives) {
  symbolic_state s = alternatives.back().second;
  for (z3::expr symbolic_state::*place : places) {
    std::vector<std::pair<z3::expr, z3::expr>> values;
    for (const auto& [when, state] : alternatives) values.emplace_back(when, state.*place);
    s.*place = chosen(values);
  }
  return s;
}

// A row that the search fills: a choice of option for each group, and the next-address field.
struct unknown_row {
  int row;
  std::vector<z3::expr> choice;  // by group, the next address's last
  z3::expr field;
};

z3::expr address(z3::context& z3, int row) { return z3.bv_val(row, address_bits); }

// The next microaddress by `next` from `row`, with the field and the state after the row.
z3::expr next_address(action next, int row, const z3::expr& field, const symbolic_state& s) {
  z3::context& z3 = field.ctx();
  switch (next) {
    case action::next_jump: return field;
    case action::next_jump_unless:
      return z3::ite(condition_holds(s.Z, s.S, ir_bits(s.Ir, r_field)), address(z3, row + 1),
                     field);
    case action::next_dispatch: {
      std::vector<std::pair<z3::expr, z3::expr>> targets;
      for (const auto& [target, when] : dispatch_targets(s.Ir))
        targets.emplace_back(when, address(z3, static_cast<int>(target)));
      return chosen(targets);
    }
    default: return address(z3, row + 1);
  }
}

struct after_row {
  symbolic_state state;
  z3::expr next;
};

// One clock of a row of the reference.
after_row clock_fixed(const char (&row)[row_positions], int at, symbolic_state s) {
  std::vector<z3::expr> reads;
  const row_model model = model_of(row);
  for (int k = 0; k < model.count; ++k) perform_action(s, model.actions[k], reads);
  return {s, next_address(model.next, at, address(s.T.ctx(), model.field), s)};
}

// One clock of a row that the search fills: each group's options, as the row model orders them.
after_row clock_unknown(const unknown_row& u, symbolic_state s) {
  z3::context& z3 = s.T.ctx();
  std::vector<z3::expr> reads;
  for (int g = 0; g < datapath_groups; ++g) {
    const std::vector<option>& opts = options_in(static_cast<position_group>(g));
    std::vector<std::pair<z3::expr, symbolic_state>> ways;
    for (std::size_t k = 0; k < opts.size(); ++k) {
      symbolic_state t = s;
      for (const action a : opts[k].actions) perform_action(t, a, reads);
      ways.emplace_back(
          u.choice[g] == z3.bv_val(static_cast<int>(k), u.choice[g].get_sort().bv_size()), t);
    }
    s = chosen(ways);
  }
  const std::vector<option>& nexts = options_in(position_group::next_address);
  const z3::expr field = z3::zext(u.field, address_bits - 5);
  std::vector<std::pair<z3::expr, z3::expr>> ways;
  for (std::size_t k = 0; k < nexts.size(); ++k) {
    ways.emplace_back(
        u.choice.back() == z3.bv_val(static_cast<int>(k), u.choice.back().get_sort().bv_size()),
        next_address(nexts[k].actions[0], u.row, field, s));
  }
  return {s, chosen(ways)};
}

// A run of the reference with the search's rows in place, `clocks` clocks from row 0 in `start`:
// its state then, whether it is back at row 0, and whether the rows jumped only where they may.
struct candidate_run {
  symbolic_state end;
  z3::expr back, kept_in;
};
// In a straight run (`straight` rows) the rows the search fills run one after another, in the
// order given, the last back to row 0: a formula without a choice of row at each clock. Else
// they may jump among themselves, to row 0, and into the rows `shared` as those stand.
candidate_run run_candidate(const store& reference, const control_flow& flow,
                            const std::vector<unknown_row>& unknowns,
                            const std::vector<int>& shared, const symbolic_state& start, int clocks,
                            int straight) {
  z3::context& z3 = start.T.ctx();
  auto unknown_at = [&](int row) -> const unknown_row* {
    for (const unknown_row& u : unknowns)
      if (u.row == row) return &u;
    return nullptr;
  };
  symbolic_state s = start;
  z3::expr mpc = address(z3, 0), kept_in = z3.bool_val(true);
  std::set<int> may_be_at{0};
  for (int t = 0; t < clocks; ++t) {
    std::vector<std::pair<z3::expr, symbolic_state>> states;
    std::vector<std::pair<z3::expr, z3::expr>> nexts;
    std::set<int> then;
    for (const int row : may_be_at) {
      if (row == 0 && t > 0) continue;          // back: stays so
      if (row >= control_store_rows) continue;  // a trap state never gets back here
      const z3::expr here = mpc == address(z3, row);
      const unknown_row* u = unknown_at(row);
      const after_row a = u ? clock_unknown(*u, s) : clock_fixed(reference[row], row, s);
      states.emplace_back(here, a.state);
      nexts.emplace_back(here, a.next);
      const z3::expr next = a.next.simplify();
      if (u && straight > 0) {
        const auto k = static_cast<int>(u - unknowns.data()) + 1;
        const int to = k < straight ? unknowns[k].row : 0;
        nexts.back().second = address(z3, to);
        then.insert(to);
      } else if (u) {
        z3::expr inside = next == address(z3, 0);
        then.insert(0);
        for (const unknown_row& v : unknowns) {
          inside = inside || next == address(z3, v.row);
          then.insert(v.row);
        }
        for (const int row_of_another : shared) {
          inside = inside || next == address(z3, row_of_another);
          then.insert(row_of_another);
        }
        kept_in = kept_in && z3::implies(here, inside);
      } else if (next.is_numeral()) {
        then.insert(static_cast<int>(next.get_numeral_uint()));
      } else {
        for (const int n : flow.successors(row)) then.insert(n);
      }
    }
    if (states.empty()) break;
    states.emplace_back(z3.bool_val(true), s);
    nexts.emplace_back(z3.bool_val(true), mpc);
    if (t > 0) then.insert(0);
    s = chosen(states);
    mpc = chosen(nexts).simplify();
    may_be_at = std::move(then);
  }
  return {s, mpc == address(z3, 0), kept_in};
}

// A start state of the machine, every place a value: the prover's counterexample, or one to
// begin with.
symbolic_state concrete_state(z3::context& z3,
                              const std::vector<std::pair<std::string, word>>& at) {
  auto w = [&](word v) { return z3.bv_val(static_cast<std::uint64_t>(v), 32); };
  symbolic_state s{z3::const_array(z3.bv_sort(r_field.bits), w(0)),
                   z3::const_array(z3.bv_sort(memory_address_bits), w(0)),
                   w(0),
                   w(0),
                   w(0),
                   w(0),
                   w(0),
                   w(0),
                   w(0),
                   w(0),
                   w(0),
                   z3.bool_val(false),
                   z3.bool_val(false),
                   z3.bv_val(0, 3)};
  for (const auto& [name, value] : at) {
    if (name.size() > 1 && name[0] == 'R' && name[1] >= '0' && name[1] <= '9') {
      s.R = z3::store(s.R, z3.bv_val(std::stoi(name.substr(1)), r_field.bits), w(value));
    } else if (name.rfind("M[", 0) == 0) {
      s.M = z3::store(s.M, z3.bv_val(std::stoi(name.substr(2)), memory_address_bits), w(value));
    } else if (name == "Z" || name == "S") {
      (name == "Z" ? s.Z : s.S) = z3.bool_val(value != 0);
    } else if (name == "rx") {
      s.rx = z3.bv_val(static_cast<int>(value & 7), 3);
    } else {
      for (const auto& [latch, place] : named_latches)
        if (name == latch) s.*place = w(value);
    }
  }
  return s;
}

// Whether `part` is `whole` with actions left out.
bool leaves_out(const std::vector<action>& part, const std::vector<action>& whole) {
  std::size_t k = 0;
  for (const action a : whole)
    if (k < part.size() && part[k] == a) ++k;
  return k == part.size() && part.size() < whole.size();
}

// Gives each group of the rows found the fewest actions that still do the work in as few
// clocks, as `still_alike` says: the search does not mind an action that changes nothing that
// is compared, a reader does.
template <typename Check>
void tidy(store& ms, const std::vector<int>& rows, Check still_alike) {
  // Until nothing more goes: an action may be needed only by one that goes later.
  for (bool fewer_now = true; fewer_now;) {
    fewer_now = false;
    for (const int row : rows) {
      for (int g = 0; g < datapath_groups; ++g) {
        const auto group = static_cast<position_group>(g);
        const position_mask others = mask_of(ms[row]) & ~group_mask(group);
        const row_model now = model_of(mask_of(ms[row]) & group_mask(group));
        const std::vector<action> doing(now.actions, now.actions + now.count);
        for (const option& o : options_in(group)) {
          if (!leaves_out(o.actions, doing)) continue;
          store fewer;
          std::memcpy(fewer, ms, sizeof fewer);
          for (int pos = 0; pos < row_positions; ++pos)
            fewer[row][pos] = has(others | o.mask, pos) ? '1' : '0';
          if (!still_alike(fewer)) continue;
          std::memcpy(ms, fewer, sizeof fewer);
          fewer_now = true;
          break;
        }
      }
    }
  }
}

// The rows that the other instructions with rows of their own run, their entries included.
std::vector<bool> rows_of_others(const control_flow& flow, decode_slot slot) {
  std::vector<bool> theirs(control_store_rows, false);
  for (const decode_slot s : decode_slots) {
    if (s.index() == slot.index() || s.is_trap() || flow.empty(s.row())) continue;
    const std::vector<bool> rows = flow.rows_from(s.row());
    for (int r = 0; r < control_store_rows; ++r) theirs[r] = theirs[r] || rows[r];
  }
  return theirs;
}

}  // namespace

std::vector<synthesis_result> synthesize_each(const store& reference,
                                              const std::vector<slot_result>& slots,
                                              const instruction_set& isa,
                                              const synthesis_options& options, unsigned jobs) {
  std::vector<synthesis_result> results(slots.size());
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t k; (k = next++) < slots.size();)
      results[k] = synthesize(reference, slots[k], isa, options);
  };
  const unsigned threads =
      std::max(1u, std::min<unsigned>(jobs ? jobs : std::thread::hardware_concurrency(),
                                      static_cast<unsigned>(slots.size())));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  return results;
}

std::string row_in_microcode(const char (&row)[row_positions], const std::string& fetch) {
  const position_mask mask = mask_of(row);
  const int to = field_of(mask);
  std::string actions;
  for (const std::string& a : describe_row(mask, to == 0 ? fetch : std::to_string(to)))
    actions += (actions.empty() ? "" : "; ") + a;
  return actions;
}

std::vector<std::string> rows_in_microcode(const synthesis_result& r, const std::string& fetch) {
  std::vector<std::string> lines;
  for (const int row : r.rows) {
    std::string label = row == r.rows[0] ? slot_name(r.slot.entry) + ":" : "";
    label.resize(std::max<std::size_t>(8, label.size() + 1), ' ');
    std::string place = "@" + std::to_string(row);
    place.resize(5, ' ');
    lines.push_back(label + place + row_in_microcode(r.ms[row], fetch));
  }
  return lines;
}

std::vector<int> rows_to_place(const store& reference, decode_slot slot) {
  const control_flow flow(reference, control_store_rows);
  const std::vector<bool> fetch = flow.rows_from(0), mine = flow.rows_from(slot.row());
  std::vector<bool> others = rows_of_others(flow, slot);
  for (int r = 0; r < control_store_rows; ++r) others[r] = others[r] || fetch[r];
  // An entry that holds nothing is no instruction's, but stays where decode sends its op.
  for (const decode_slot s : decode_slots)
    if (s.index() != slot.index() && !s.is_trap()) others[s.row()] = true;
  // The entry, its own rows, then the free ones from the entry on: rows one after another
  // where they can be, so that they step rather than jump.
  const int entry = static_cast<int>(slot.row());
  std::vector<int> rows{entry};
  for (int r = 1; r < control_store_rows; ++r) {
    if (r != entry && mine[r] && !others[r]) rows.push_back(r);
  }
  for (int k = 1; k < control_store_rows; ++k) {
    const int r = (entry + k) % control_store_rows;
    if (r != 0 && !mine[r] && !others[r] && flow.empty(r)) rows.push_back(r);
  }
  return rows;
}

synthesis_result synthesize(const store& reference, const slot_result& slot,
                            const instruction_set& isa, const synthesis_options& options) {
  const auto began = clock::now();
  const auto deadline = began + std::chrono::seconds(options.seconds);
  synthesis_result result;
  result.slot = slot;
  std::memcpy(result.ms, reference, sizeof result.ms);
  const auto finish = [&](std::string note) {
    result.note = std::move(note);
    // Where every smaller number is ruled out, the reference's own rows are the fewest.
    if (result.reference_clocks > 0 && result.fewest_possible == result.clocks)
      result.proved_minimal = true;
    result.seconds = std::chrono::duration<double>(clock::now() - began).count();
    return result;
  };
  if (slot.entry.is_trap())
    return finish("the trap state has no rows: what it does is the machine's own");
  const control_flow flow(reference, control_store_rows);
  if (flow.empty(static_cast<int>(slot.entry.row())))
    return finish("decode sends it to row " + std::to_string(slot.entry.row()) +
                  ", which holds nothing");
  const control_flow::clocks ref = flow.instruction_clocks(slot.entry);
  if (ref.max < 0 || ref.min < 0)
    return finish("the reference's rows take " + ref.text() +
                  " clocks: only instructions that always get back in a bounded number are "
                  "searched");
  result.reference_clocks = result.clocks = ref.max;

  z3::context z3;
  const std::vector<int> rows = rows_to_place(reference, slot.entry);
  // The rows of other instructions that the rows found may end in, as they stand.
  std::vector<int> shared;
  if (options.shared) {
    const std::vector<bool> fetch = flow.rows_from(0), theirs = rows_of_others(flow, slot.entry);
    for (int r = 1; r < control_store_rows; ++r) {
      if (theirs[r] && !fetch[r] && !flow.empty(r) &&
          std::find(rows.begin(), rows.end(), r) == rows.end())
        shared.push_back(r);
    }
  }
  std::vector<unknown_row> unknowns;
  for (const int row : rows) {
    unknown_row u{row, {}, z3.bv_const(("field of row " + std::to_string(row)).c_str(), 5)};
    for (int g = 0; g <= static_cast<int>(position_group::next_address); ++g) {
      const std::size_t n = options_in(static_cast<position_group>(g)).size();
      u.choice.push_back(z3.bv_const(
          ("row " + std::to_string(row) + " group " + std::to_string(g)).c_str(), bits_for(n)));
    }
    unknowns.push_back(std::move(u));
  }
  // The choices within their options.
  z3::expr well_formed = z3.bool_val(true);
  for (const unknown_row& u : unknowns) {
    for (int g = 0; g <= static_cast<int>(position_group::next_address); ++g) {
      const auto n = static_cast<int>(options_in(static_cast<position_group>(g)).size());
      if ((1 << u.choice[g].get_sort().bv_size()) > n)
        well_formed =
            well_formed && z3::ult(u.choice[g], z3.bv_val(n, u.choice[g].get_sort().bv_size()));
    }
  }

  // Starts, each with the reference's run from it, which the rows found must end alike.
  struct example {
    symbolic_state start;
    path reference;
  };
  std::vector<example> examples;
  const std::string out_of_time =
      "no program of fewer clocks found in " + std::to_string(options.seconds) + " s";
  std::string unlearned;  // why the reference's run from a start is no example
  auto learn = [&](const std::vector<std::pair<std::string, word>>& at) {
    const symbolic_state start = concrete_state(z3, at);
    unlearned = out_of_time;  // unless a path is found: the run was cut off at the deadline
    for (path& p :
         run_symbolically(z3, reference, start, z3.bool_val(true), options.bound, deadline)) {
      if (!p.condition.simplify().is_true() || p.how == path_end::time) continue;
      if (p.how != path_end::boundary || p.printed) {
        unlearned = "the reference's rows do not get back to row 0 without a trap";
        return false;
      }
      examples.push_back({start, std::move(p)});
      return true;
    }
    return false;
  };
  if (!learn({{"M[0]", slot.word_in(0)}})) return finish(unlearned);

  // The clocks of the fetch: to the first row that decodes, that row's own included.
  int fetch_clocks = 1;
  for (int row = 0; row < control_store_rows && !flow.decodes(row); ++row) ++fetch_clocks;

  // The rows of a model, those that its runs never reach emptied; `same` that a choice is the
  // model's again.
  auto rows_of = [&](const z3::model& m, int straight, store& candidate, z3::expr& same) {
    std::memcpy(candidate, reference, sizeof candidate);
    same = z3.bool_val(true);
    for (std::size_t k = 0; k < unknowns.size(); ++k) {
      const unknown_row& u = unknowns[k];
      position_mask mask = 0;
      for (int g = 0; g < datapath_groups; ++g) {
        const z3::expr value = m.eval(u.choice[g], true);
        same = same && u.choice[g] == value;
        mask |= options_in(static_cast<position_group>(g))[value.get_numeral_uint()].mask;
      }
      if (straight > 0) {
        const int to = static_cast<int>(k) + 1 < straight ? unknowns[k + 1].row : 0;
        if (to != u.row + 1) mask |= bit(pos_jump) | field_mask(to);
      } else {
        const z3::expr next = m.eval(u.choice.back(), true), field = m.eval(u.field, true);
        same = same && u.choice.back() == next;
        mask |= options_in(position_group::next_address)[next.get_numeral_uint()].mask;
        if (model_of(mask).reads_field()) {
          mask |= field_mask(static_cast<int>(field.get_numeral_uint()));
          same = same && u.field == field;
        }
      }
      for (int pos = 0; pos < row_positions; ++pos)
        candidate[u.row][pos] = has(mask, pos) ? '1' : '0';
    }
    const std::vector<bool> reached =
        control_flow(candidate, control_store_rows).rows_from(rows[0]);
    for (const int row : rows)
      if (!reached[row]) std::fill(std::begin(candidate[row]), std::end(candidate[row]), '0');
  };
  auto seconds_left = [&](clock::time_point until) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()).count();
  };
  auto prove = [&](const store& candidate, bool strict, clock::time_point until) {
    prover_options check;
    check.bound = options.bound;
    check.strict = strict;
    check.seconds = static_cast<int>(std::max<long long>(1, seconds_left(until) / 1000));
    return prove_slot(reference, candidate, slot, isa, check);
  };

  // How many actions the rows of a shape do, as the solver counts them.
  auto actions_of = [&](int shape) {
    z3::expr n = z3.int_val(0);
    for (std::size_t k = 0; k < unknowns.size(); ++k) {
      if (shape > 0 && static_cast<int>(k) >= shape) break;
      for (int g = 0; g < datapath_groups; ++g) {
        const std::vector<option>& opts = options_in(static_cast<position_group>(g));
        const z3::expr& choice = unknowns[k].choice[g];
        z3::expr count = z3.int_val(0);
        for (std::size_t o = 0; o < opts.size(); ++o) {
          count = z3::ite(choice == z3.bv_val(static_cast<int>(o), choice.get_sort().bv_size()),
                          z3.int_val(static_cast<int>(opts[o].actions.size())), count);
        }
        n = n + count;
      }
    }
    return n;
  };

  // Rows of `clocks` clocks in `shape` (a straight run of that many rows, or 0: any), by
  // counterexamples until `until`: found (into `candidate`), ruled out, or a reason to stop.
  enum class outcome { found, none, stopped };
  std::string stopped;
  auto attempt = [&](int clocks, int shape, bool strict, clock::time_point until, store& candidate,
                     const z3::expr& also) {
    z3::solver solver(z3);
    solver.add(well_formed && also);
    auto require = [&](const example& e) {
      const candidate_run c =
          run_candidate(reference, flow, unknowns, shared, e.start, clocks, shape);
      const symbolic_state& r = e.reference.end;
      z3::expr same = c.back && c.kept_in && c.end.M == r.M && c.end.Z == r.Z && c.end.S == r.S;
      for (const compared_place& p : compared_places) {
        if (!p.strict_only || strict) same = same && c.end.*p.place == r.*p.place;
      }
      if (strict) same = same && c.end.rx == r.rx;
      for (int k = 0; k < register_count; ++k) {
        const z3::expr n = z3.bv_val(k, r_field.bits);
        same = same && z3::select(c.end.R, n) == z3::select(r.R, n);
      }
      solver.add(same);
    };
    for (const example& e : examples) require(e);
    for (;;) {
      const long long left = seconds_left(until);
      if (left <= 0) return outcome::stopped;
      z3::params limits(z3);
      limits.set("timeout", static_cast<unsigned>(left));
      solver.set(limits);
      const z3::check_result r = solver.check();
      if (r == z3::unknown) return outcome::stopped;
      if (r == z3::unsat) return outcome::none;
      z3::expr same_rows = z3.bool_val(true);
      rows_of(solver.get_model(), shape, candidate, same_rows);
      const slot_result proof = prove(candidate, strict, until);
      if (proof.result == verdict::differs) {
        if (!learn(proof.example->start)) {
          stopped = unlearned;
          return outcome::stopped;
        }
        require(examples.back());
        continue;
      }
      if (proof.result == verdict::unknown) {
        stopped = "the prover could not decide rows it was given: " + proof.note;
        return outcome::stopped;
      }
      if (proof.student_clocks[1] <= clocks) return outcome::found;
      solver.add(!same_rows);  // alike, but on a path that the examples missed longer
    }
  };
  auto shapes_of = [&](int clocks) {
    std::vector<int> shapes{0};
    const int straight = clocks - fetch_clocks;
    if (straight >= 1 && straight <= static_cast<int>(rows.size()))
      shapes.insert(shapes.begin(), straight);
    return shapes;
  };

  // At each number of clocks, from one up: first the rows one after another (quick to find
  // where they suffice), then any of the rows in any order with any jumps among them, which
  // also proves that there are none where there are none.
  for (int clocks = 1; clocks <= ref.max; ++clocks) {
    for (const int shape : shapes_of(clocks)) {
      store candidate;
      const outcome o =
          attempt(clocks, shape, options.strict, deadline, candidate, z3.bool_val(true));
      if (o == outcome::stopped) return finish(stopped.empty() ? out_of_time : stopped);
      if (o == outcome::none) {
        if (shape == 0) result.fewest_possible = clocks + 1;
        continue;
      }
      // Where rows of as many clocks also leave the latches as the reference does, those: a
      // test that looks at Mar then passes too. A part of the time left is spent on it.
      bool strict = options.strict;
      int found_in = shape;
      // Each polish has a part of the time left, and at most 20 s.
      auto polish_until = [&] {
        return std::min({deadline, clock::now() + (deadline - clock::now()) / 4,
                         clock::now() + std::chrono::seconds(20)});
      };
      if (!strict) {
        const auto until = polish_until();
        for (const int again : shapes_of(clocks)) {
          store kept;
          stopped.clear();
          if (attempt(clocks, again, true, until, kept, z3.bool_val(true)) != outcome::found)
            continue;
          std::memcpy(candidate, kept, sizeof kept);
          strict = true;
          found_in = again;
          break;
        }
      }
      // Then rows of as many clocks with fewer actions, while there are: the solver's first
      // rows may do and undo (Pc <- Mar, then Pc <- Pc + 1), which no single action shows.
      const auto until = polish_until();
      for (;;) {
        int now = 0;
        for (const int row : rows) now += model_of(mask_of(candidate[row])).count;
        store fewer;
        stopped.clear();
        if (attempt(clocks, found_in, strict, until, fewer, actions_of(found_in) < now) !=
            outcome::found)
          break;
        std::memcpy(candidate, fewer, sizeof fewer);
      }
      result.found = true;
      result.clocks = clocks;
      std::memcpy(result.ms, candidate, sizeof result.ms);
      tidy(result.ms, rows, [&](const store& fewer) {
        const slot_result p = prove(fewer, strict, clock::now() + std::chrono::seconds(10));
        return p.result == verdict::equivalent && p.student_clocks[1] <= result.clocks;
      });
      result.latches_kept = strict;
      const std::vector<bool> reached =
          control_flow(result.ms, control_store_rows).rows_from(rows[0]);
      for (const int row : rows)
        if (reached[row]) result.rows.push_back(row);
      return finish("");
    }
  }
  return finish("its own rows cannot do it in " + std::to_string(ref.max) +
                " clocks or fewer: the reference's rows stay");
}

}  // namespace mpsim
