/*
 * Turns one typed line into a call on the debug session and prints the answer. The line is split
 * into words, the first is looked up in a table that also supplies the help text, and a switch on
 * the verb runs the command or hands it to a longer method. Commands that move the run give back a
 * stop message, which is printed together with the displayed names. Bad input is reported and
 * leaves the debugger running. The session, the console and the optional microcode source are held
 * by reference or pointer and must outlive this object.
 */
#include "debugger/commands.hpp"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "control/alu.hpp"
#include "control/boot.hpp"
#include "control/microstep.hpp"
#include "control/traps.hpp"
#include "debugger/explain.hpp"
#include "debugger/why.hpp"
#include "machine/positions.hpp"
#include "machine/row_model.hpp"
#include "microcode/actions.hpp"
#include "source/suggest.hpp"

namespace mpsim {

namespace {

// The commands: the names each answers to (the first is its own), how it is written and what
// it does. `help` prints this table; `execute` finds a command's verb in it.
enum class verb {
  step,
  next,
  go_on,
  until,
  restart,
  brk,
  watch,
  remove,
  info,
  back,
  reverse_next,
  print,
  set,
  examine,
  list,
  display,
  explain,
  why,
  help,
  quit
};
// Several entries may share a verb. One with empty names serves the help text alone: it shows
// another form of the command above it, and no typed word can match it.
struct command {
  verb v;
  std::string_view names;
  std::string_view usage;
  std::string_view does;
};
constexpr command commands[] = {
    {verb::step, "step s", "step [N], s", "N microsteps (1)"},
    {verb::next, "next n", "next [N], n", "N whole instructions (1)"},
    {verb::go_on, "continue c", "continue, c", "to a breakpoint, a watch or the end of the run"},
    {verb::until, "until u", "until ROW, u", "to the microaddress ROW"},
    {verb::restart, "run restart", "run, restart", "load the files, start over"},
    {verb::brk, "break b", "break row N, b", "before the microstep of row N"},
    {verb::brk, "", "break pc N", "at the start of the instruction at address N"},
    {verb::brk, "", "break op NAME|N",
     "when an instruction of that mnemonic, op (0..3) or xop (x0..x7) begins"},
    {verb::watch, "watch", "watch NAME", "stop when NAME changes"},
    {verb::remove, "delete d", "delete [N], d", "breakpoint or watch N, or all of them"},
    {verb::info, "info i", "info breakpoints", "the breakpoints and watches"},
    {verb::info, "", "info registers", "every register, latch and count"},
    {verb::back, "back reverse-step", "back [N], reverse-step", "undo N microsteps (1)"},
    {verb::reverse_next, "reverse-next", "reverse-next",
     "back to the start of the instruction before"},
    {verb::print, "print p", "print NAME, p", "NAME = VALUE"},
    {verb::set, "set", "set NAME = VALUE", "change a register, a latch or a word of memory"},
    {verb::examine, "x", "x ADDR [N]", "N memory words from ADDR (1)"},
    {verb::list, "list l", "list, l", "the rows around mpc"},
    {verb::display, "display", "display NAME", "print NAME after every stop"},
    {verb::explain, "explain", "explain [ROW]", "row ROW (the current one) in words"},
    {verb::why, "why", "why NAME [N]", "where the value of NAME came from, N steps back (4)"},
    {verb::help, "help h", "help, h", "this list"},
    {verb::quit, "quit q", "quit, q", "leave the debugger"},
};

// The names are one string, cut at its spaces piece by piece. For "c" against "continue c", the
// piece "continue" differs, nine characters are dropped and the remaining "c" matches. The match
// is exact and case-sensitive, so "cont" finds nothing.
const command* find_command(const std::string& word) {
  for (const command& c : commands) {
    for (std::string_view names = c.names; !names.empty();) {
      // For the last name find gives npos, which is capped at the length. Uncapped, npos + 1 would
      // wrap to 0, nothing would be removed and the loop would not end.
      const std::size_t space = std::min(names.find(' '), names.size());
      if (names.substr(0, space) == word) return &c;
      names.remove_prefix(std::min(space + 1, names.size()));
    }
  }
  return nullptr;
}

// The first pass finds the widest usage, so that the second column starts two spaces after it:
// with a widest of 24, a usage of 7 characters gets 19 spaces.
std::string help_text() {
  std::size_t width = 0;
  for (const command& c : commands) width = std::max(width, c.usage.size());
  std::string out;
  for (const command& c : commands) {
    out += std::string(c.usage) + std::string(width + 2 - c.usage.size(), ' ') +
           std::string(c.does) + "\n";
  }
  return out + "NAME: " + state_names_list(" ") + " (print also takes clock and ninst)\n";
}

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string word; in >> word;) w.push_back(word);
  return w;
}

// Accepts a word only if all of it is a number. Base 0 lets the prefix choose, so "16", "0x10" and
// "020" all give 16. "12ab" fails on the text left over, and a value beyond 64 bits fails on
// errno. v may be overwritten even when the answer is false.
bool number(const std::string& s, std::int64_t& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it, so an older error would reject a good
  // number.
  errno = 0;
  v = std::strtoll(s.c_str(), &end, 0);
  return *end == '\0' && errno == 0;
}

// " (did you mean "Pc"?)" for the name that a command was given, "print Pcc".
std::string name_hint(const std::vector<std::string>& w) {
  if (w.size() != 2) return "";
  std::vector<std::string_view> known = state_name_words();
  known.insert(known.end(), {"clock", "ninst"});
  return did_you_mean(w[1], known);
}

// The unsigned cast shows the bits as they are: -1 becomes 0xffffffff, which with its terminator
// takes 11 of the 16 characters.
std::string hex(word v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<std::uint32_t>(v));
  return text;
}

}  // namespace

Commands::Commands(Session& session, Console& out, const microprogram* source)
    : s_(session), out_(out), source_(source) {}

void Commands::say(const std::string& text) {
  out_.text(text + "\n");
  out_.flush();
}

void Commands::stopped(const std::string& why) {
  say(why);
  for (const state_name& d : displays_) say(value_line(d));
}

std::string Commands::value_line(const state_name& n) {
  const word v = n.of(s_.machine());
  return n.text() + " = " + std::to_string(v) + (n.most() ? "" : " (" + hex(v) + ")");
}

// A missing count means 1, and 0 is accepted. A bad count is reported here, so callers do nothing
// more on false. Negative numbers are refused before the cast, which would turn -1 into a huge
// count.
bool Commands::parse_count(const std::vector<std::string>& w, std::uint64_t& n) {
  n = 1;
  if (w.size() < 2) return true;
  std::int64_t v;
  if (w.size() > 2 || !number(w[1], v) || v < 0) {
    say("error: \"" + w[0] + "\" takes a count, not \"" + w[1].substr(0, 40) + "\"");
    return false;
  }
  n = static_cast<std::uint64_t>(v);
  return true;
}

bool Commands::execute(const std::string& line) {
  const std::vector<std::string> w = words_of(line);
  if (w.empty()) return true;
  const command* c = find_command(w[0]);
  if (c == nullptr) {
    // Suggestions come from the first name of each command; help-only entries yield an empty name
    // and are left out.
    std::vector<std::string_view> names;
    for (const command& k : commands) {
      const std::string_view n = k.names.substr(0, k.names.find(' '));
      if (!n.empty()) names.push_back(n);
    }
    say("error: unknown command \"" + (w[0].size() > 40 ? w[0].substr(0, 40) + "..." : w[0]) +
        "\"" + did_you_mean(w[0], names) + "; \"help\" lists them");
    return true;
  }
  std::uint64_t n = 1;
  switch (c->v) {
    case verb::step:
      if (parse_count(w, n)) stopped(s_.step(n));
      break;
    case verb::next:
      if (parse_count(w, n)) stopped(s_.next(n));
      break;
    case verb::go_on: stopped(s_.go_on()); break;
    case verb::restart:
      if (tell_load_problems(s_.load(), "mpsim-debug")) stopped("started again at " + s_.where());
      break;
    case verb::until: {
      std::int64_t row;
      if (w.size() != 2 || !number(w[1], row) || row < 0 || row >= control_store_rows) {
        say("error: \"until\" takes a row 0..33");
      } else {
        stopped(s_.until(static_cast<int>(row)));
      }
      break;
    }
    case verb::back:
      if (parse_count(w, n)) stopped(s_.back(n));
      break;
    case verb::reverse_next: stopped(s_.reverse_next()); break;
    case verb::brk: do_break(w); break;
    case verb::watch: {
      std::optional<state_name> name = w.size() == 2 ? parse_state_name(w[1]) : std::nullopt;
      if (!name) {
        say("error: \"watch\" takes a name: " + state_names_list(" ") + name_hint(w));
      } else {
        // The value printed is also the one that add_watch has just recorded to compare with.
        say("watch " + std::to_string(s_.add_watch(*name)) + ": " + value_line(*name));
      }
      break;
    }
    case verb::remove: {
      std::int64_t id;
      if (w.size() == 1) {
        s_.remove_all();
      } else if (w.size() != 2 || !number(w[1], id) || !s_.remove(static_cast<int>(id))) {
        say("error: no breakpoint or watch " + (w.size() > 1 ? w[1].substr(0, 40) : ""));
      }
      break;
    }
    case verb::info: info(w); break;
    case verb::print: do_print(w); break;
    // The raw text after the verb is passed on, not the words, so that "set Pc=5" works as well as
    // "set Pc = 5". Only blanks can precede the verb, so the first match of w[0] is the verb
    // itself.
    case verb::set: do_set(line.substr(line.find(w[0]) + w[0].size())); break;
    case verb::examine: do_examine(w); break;
    case verb::list: do_list(); break;
    case verb::display: {
      std::optional<state_name> name = w.size() == 2 ? parse_state_name(w[1]) : std::nullopt;
      if (!name) {
        say("error: \"display\" takes a name" + name_hint(w));
      } else {
        displays_.push_back(*name);
        say(value_line(*name));
      }
      break;
    }
    case verb::explain: do_explain(w); break;
    case verb::why: {
      std::optional<state_name> name = w.size() >= 2 ? parse_state_name(w[1]) : std::nullopt;
      std::int64_t steps = 4;
      if (!name || w.size() > 3 || (w.size() == 3 && (!number(w[2], steps) || steps < 1))) {
        say("error: \"why\" takes a name and a number of steps: " + state_names_list(" ") +
            (w.size() >= 2 ? did_you_mean(w[1], state_name_words()) : ""));
      } else {
        // The cap at 100 comes before the cast to int, so a huge count cannot wrap.
        say(why(s_, *name, static_cast<int>(std::min<std::int64_t>(steps, 100))));
      }
      break;
    }
    case verb::help:
      out_.text(help_text());
      out_.flush();
      break;
    case verb::quit: return false;
  }
  return true;
}

// Each form checks its operand before a breakpoint is added, and a line that fits none ends in the
// last error. The operand is kept as typed: "break row 0x10" is later listed as "row 0x10".
void Commands::do_break(const std::vector<std::string>& w) {
  std::int64_t v = -1;
  if (w.size() == 3 && w[1] == "row" && number(w[2], v) && v >= 0 && v < control_store_rows) {
    say("breakpoint " +
        std::to_string(
            s_.add_breakpoint(Session::breakpoint::row, static_cast<int>(v), "row " + w[2])) +
        ": before row " + w[2]);
  } else if (w.size() == 3 && w[1] == "pc" && number(w[2], v) && v >= 0 && v < memory_words) {
    say("breakpoint " +
        std::to_string(
            s_.add_breakpoint(Session::breakpoint::pc, static_cast<int>(v), "pc " + w[2])) +
        ": at the instruction at " + w[2]);
  } else if (w.size() == 3 && w[1] == "op") {
    // A mnemonic of the set, an op 0..3 or an xop written x0..x7: a decode slot with a row.
    std::optional<decode_slot> slot;
    std::string why;
    // The spelling decides: "2" is op 2, while "x4" fails as a number and its tail "4" makes it
    // xop 4. "0x3" is a number, so it means op 3.
    if (number(w[2], v)) {
      slot = slot_named(false, v);
      why = why_no_row(false, v, w[2]);
    } else if (w[2].size() > 1 && w[2][0] == 'x' && number(w[2].substr(1), v)) {
      slot = slot_named(true, v);
      why = why_no_row(true, v, w[2].substr(1));
    }
    // A mnemonic in any case, as the assembler takes it.
    const instruction_form* form = slot || !why.empty() ? nullptr : s_.isa().find(w[2]);
    // A mnemonic is looked up only if the word gave neither a slot nor a reason above. Its slot is
    // checked for a row too, and the mnemonic is put before any reason.
    if (form) {
      slot = form->entry;
      why = why_no_row(slot->xop, slot->number, std::to_string(slot->number));
      if (!why.empty()) why = form->mnemonic + ": " + why;
    }
    // Two failures meet here: a known reason, or a word that named nothing, which alone gets
    // similar mnemonics suggested. Past this block the slot is set and can be dereferenced.
    if (!why.empty() || !slot) {
      std::vector<std::string_view> mnemonics;
      for (const instruction_form& f : s_.isa().forms) mnemonics.push_back(f.mnemonic);
      say("error: " + (why.empty() ? "\"break op\" takes a mnemonic, an op 0..3 or an xop x0..x7 "
                                     "that has a row" +
                                         did_you_mean(w[2], mnemonics)
                                   : why));
      return;
    }
    // The session uses this index both to find the slot's row in decode_slots and to compare with
    // slot_of of the current Ir.
    say("breakpoint " +
        std::to_string(s_.add_breakpoint(Session::breakpoint::op, slot->index(), "op " + w[2])) +
        ": when " + w[2] + " begins its own rows");
  } else {
    say("error: \"break\" takes row N (0..33), pc N (0..1023) or op NAME|N");
  }
}

void Commands::info(const std::vector<std::string>& w) {
  if (w.size() == 2 && (w[1] == "breakpoints" || w[1] == "b")) {
    if (s_.breakpoints().empty() && s_.watches().empty()) say("no breakpoints or watches");
    for (const auto& b : s_.breakpoints()) say(std::to_string(b.id) + "  breakpoint  " + b.text);
    for (const auto& wt : s_.watches())
      say(std::to_string(wt.id) + "  watch       " + wt.name.text());
  } else if (w.size() == 2 && (w[1] == "registers" || w[1] == "r")) {
    for (int r = 0; r < register_count; ++r) say(value_line({state_name::reg, r}));
    for (const named_place& p : named_places) say(value_line({p.kind, 0}));
    say("clock = " + std::to_string(s_.machine().clock));
    say("ninst = " + std::to_string(s_.machine().ninst));
  } else {
    say("error: \"info\" takes breakpoints or registers");
  }
}

void Commands::do_print(const std::vector<std::string>& w) {
  if (w.size() == 2 && (w[1] == "clock" || w[1] == "ninst")) {
    say(w[1] + " = " + std::to_string(w[1] == "clock" ? s_.machine().clock : s_.machine().ninst));
    return;
  }
  std::optional<state_name> name = w.size() == 2 ? parse_state_name(w[1]) : std::nullopt;
  if (!name) {
    say("error: \"print\" takes a name: " + state_names_list(" ") + " clock ninst" + name_hint(w));
    return;
  }
  say(value_line(*name));
}

// Everything is checked before the machine is written, so a refused command changes nothing: first
// the shape of the line, then the name, the 32-bit range and the name's own limit.
void Commands::do_set(const std::string& rest) {
  const std::size_t eq = rest.find('=');
  // Without "=" the left side takes the whole text and the right side stays empty, which the size
  // test below rejects.
  const std::vector<std::string> left = words_of(rest.substr(0, eq));
  const std::vector<std::string> right =
      eq == std::string::npos ? std::vector<std::string>{} : words_of(rest.substr(eq + 1));
  if (left.size() != 1 || right.size() != 1) {
    say("error: \"set\" takes NAME = VALUE, a 32-bit value");
    return;
  }
  const std::optional<state_name> name = parse_state_name(left[0]);
  if (!name) {
    say("error: \"set\": there is no " + left[0] + "; it sets one of " + state_names_list(" ") +
        did_you_mean(left[0], state_name_words()));
    return;
  }
  std::int64_t v;
  // Signed and unsigned spellings both pass, so -1 and 0xFFFFFFFF set the same bits; 4294967296 is
  // refused.
  if (!number(right[0], v) || v < INT32_MIN || v > 0xFFFFFFFFll) {
    say("error: \"set " + name->text() + "\" takes a 32-bit value, not \"" + right[0] + "\"");
    return;
  }
  if (const std::optional<word> most = name->most(); most && (v < 0 || v > *most)) {
    say("error: " + name->text() +
        (*most == 1                     ? " is 0 or 1"
         : name->kind == state_name::rx ? " is a register 0..7"
                                        : " is 0..35"));
    return;
  }
  name->in(s_.machine()) = static_cast<word>(static_cast<std::uint32_t>(v));
  // This must follow the write. The session restarts its history from the new state, since
  // replaying older checkpoints could not reproduce the change, and it renews the watched values,
  // so that no watch reports it.
  s_.changed_by_hand();
}

void Commands::do_examine(const std::vector<std::string>& w) {
  std::int64_t a, count = 1;
  if (w.size() < 2 || w.size() > 3 || !number(w[1], a) || a < 0 || a >= memory_words ||
      (w.size() == 3 && (!number(w[2], count) || count < 1))) {
    say("error: \"x\" takes an address 0..1023 and a count");
    return;
  }
  // The end is cut at the size of memory: "x 1020 10" prints words 1020 to 1023.
  for (std::int64_t k = a; k < std::min<std::int64_t>(a + count, memory_words); ++k) {
    say(value_line({state_name::memory, static_cast<int>(k)}));
  }
}

void Commands::do_list() {
  const Machine& m = s_.machine();
  const int at = m.mpc;
  // A trap state lies past the last row, so the window is then centred on the last one: mpc 34
  // shows rows 30 to 33, without an arrow. At row 1 the window is cut to rows 0 to 4.
  const int centre = at < control_store_rows ? at : control_store_rows - 1;
  if (at >= control_store_rows)
    say("   microaddress " + std::to_string(at) + ": the trap state, which has no row");
  for (int row = std::max(0, centre - 3); row <= std::min(control_store_rows - 1, centre + 3);
       ++row) {
    std::string text;
    // The source's own text is preferred. A negative source_of means that the source has no row
    // here, and the actions are then described from the loaded control store.
    if (source_ && source_->source_of[row] >= 0) {
      text = source_->rows[static_cast<std::size_t>(source_->source_of[row])].text;
    } else {
      const position_mask mask = mask_of(m.ms[row]);
      const int field = field_of(mask);
      for (const std::string& a :
           describe_row(mask, field == 0 ? "fetch" : std::to_string(field))) {
        text += (text.empty() ? "" : "; ") + a;
      }
      if (text.empty()) text = "(nothing)";
    }
    char head[16];
    std::snprintf(head, sizeof head, "%s%2d  ", row == at ? "=> " : "   ", row);
    say(head + text);
  }
}

std::string Commands::rows_unlike_the_source() const {
  std::string rows;
  // The rows are compared as position masks, not as text, so layout in the source makes no
  // difference. Without a source the loop does not start and the result is empty.
  for (int row = 0; source_ && row < control_store_rows; ++row)
    if (mask_of(source_->ms[row]) != mask_of(s_.machine().ms[row]))
      rows += (rows.empty() ? "" : ", ") + std::to_string(row);
  return rows;
}

void Commands::do_explain(const std::vector<std::string>& w) {
  std::int64_t row = s_.machine().mpc;
  if (w.size() > 2 ||
      (w.size() == 2 && (!number(w[1], row) || row < 0 || row > undefined_op_state))) {
    say("error: \"explain\" takes a row 0..33, or 34 and 35, the trap states (the current "
        "row without one)");
    return;
  }
  // explain works on copies of the machine, so asking about another row leaves mpc and the run
  // alone.
  say(explain(s_, static_cast<word>(row)));
}

}  // namespace mpsim
