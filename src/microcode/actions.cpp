#include "microcode/actions.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <string_view>

#include "machine/positions.hpp"
#include "machine/row_model.hpp"
#include "source/suggest.hpp"

namespace mpsim {

namespace {

// A place on the datapath as the language names it, the position that connects it to the
// bus, and the register select that it needs (-1: none). Both lists come from the names of
// the positions: "bus <- Pc" makes Pc a source, "Mar <- bus" Mar a destination, and R[rx]
// gives R[r], R[r1] and R[r2] with the selects "rx <- r", "rx <- r1", "rx <- r2".
struct place {
  std::string name;
  int pos;
  int select;
};

constexpr position_mask bit_of(action a) { return bit(position_doing(a)); }

std::vector<place> places(position_group group, bool source) {
  constexpr std::string_view bus = "bus", arrow = " <- ";
  std::vector<place> list;
  for (int pos = first_of(group); pos <= last_of(group); ++pos) {
    std::string_view name = positions[pos].name;
    name = source ? name.substr(bus.size() + arrow.size())
                  : name.substr(0, name.size() - bus.size() - arrow.size());
    list.push_back({std::string(name), pos, -1});
    if (name != "R[rx]") continue;
    for (int select = first_of(position_group::register_select);
         select <= last_of(position_group::register_select); ++select) {
      std::string_view field =
          positions[select].name.substr(std::string_view("rx").size() + arrow.size());
      list.push_back({"R[" + std::string(field) + "]", pos, select});
    }
  }
  return list;
}

const std::vector<place> bus_sources = places(position_group::bus_source, true);
const std::vector<place> bus_destinations = places(position_group::bus_destination, false);

// The position whose own name an action is ("rx <- r1", "read"); -1 for none. The jumps need
// their targets and the next-address field is written through them.
int position_named(std::string_view action) {
  for (const position& p : positions) {
    if (p.name == action && p.number != pos_jump && p.number != pos_jump_unless &&
        p.group != position_group::next_address_field) {
      return p.number;
    }
  }
  return -1;
}

// Every word a row may use, for "did you mean".
constexpr std::string_view known_words[] = {
    "R[rx]", "R[r]",  "R[r1]",  "R[r2]", "M[Mar]", "Pc",     "Ir",   "Mar", "Mdr", "T",
    "bus",   "ads",   "low",    "p1",    "p2",     "muxi1",  "rx",   "r",   "r1",  "r2",
    "read",  "write", "decode", "nop",   "goto",   "unless", "cond", "pos", "op",  "xop",
};

const place* find(const std::vector<place>& list, std::string_view name) {
  for (const place& p : list) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

position_mask path(const place& p) { return bit(p.pos) | (p.select >= 0 ? bit(p.select) : 0); }

// One operand of an action: a name, a name with a register field ("R[r1]", "M[Mar]"), or a
// number; `text` is its canonical spelling.
struct term {
  std::string text;
  int column = 0;
};

class ActionParser {
 public:
  ActionParser(const std::vector<Token>& t, std::size_t begin, std::size_t end, int line,
               row_actions& row, Diagnostics& d)
      : t_(t), i_(begin), end_(end), line_(line), row_(row), d_(d) {}

  bool parse() {
    const Token& first = t_[i_];
    if (int pos = position_named(words(i_, end_)); pos >= 0) return add(bit(pos));
    if (first.is("goto")) return parse_goto();
    if (first.is("pos")) return parse_raw();
    std::size_t arrow = i_;
    while (arrow < end_ && !t_[arrow].is("<-")) ++arrow;
    if (arrow == end_)
      return fail(first, "unknown action \"" + words(i_, end_) + "\"" + hint(first));
    return parse_transfer(arrow);
  }

 private:
  bool fail(const Token& at, std::string message) { return fail(at.column, std::move(message)); }
  bool fail(int column, std::string message) {
    d_.error(line_, column, std::move(message));
    return false;
  }

  // The tokens from..to as written, one blank between words.
  std::string words(std::size_t from, std::size_t to) const {
    std::string s;
    for (std::size_t k = from; k < to; ++k) {
      if (!s.empty() && !t_[k].is("[") && !t_[k].is("]") && !t_[k - 1].is("[")) s += ' ';
      s += t_[k].text;
    }
    return s;
  }

  // " (did you mean "Pc"?)" for a word in another case or with a letter or two wrong.
  static std::string hint(std::string_view word) {
    return did_you_mean(word, {std::begin(known_words), std::end(known_words)});
  }

  // For "R[r3]" or "R[3]", a register named by anything but a field of Ir or rx: the message
  // that says so; else "".
  static std::string not_a_field(std::string_view text) {
    if (text.size() < 3 || text.substr(0, 2) != "R[" || text.back() != ']') return "";
    const std::string_view inner = text.substr(2, text.size() - 3);
    for (std::string_view field : {"r", "r1", "r2", "rx"})
      if (inner == field) return "";
    return "\"" + std::string(inner) +
           "\" is not a field of Ir: microcode names a register by the field that holds its "
           "number, R[r], R[r1] or R[r2], or by rx, R[rx]";
  }
  static std::string hint(const Token& t) { return hint(t.text); }

  // A term at i_, which moves past it.
  bool parse_term(std::size_t to, term& out) {
    if (i_ >= to)
      return fail(i_ < t_.size() ? t_[i_].column : t_[to - 1].column, "an operand is missing");
    const Token& t = t_[i_];
    out.column = t.column;
    if (t.kind == token_kind::number) {
      out.text = std::string(t.text);
      ++i_;
      return true;
    }
    if (t.kind != token_kind::name) return fail(t, "unexpected \"" + std::string(t.text) + "\"");
    out.text = std::string(t.text);
    ++i_;
    if (i_ < to && t_[i_].is("[")) {
      if (i_ + 2 >= to || t_[i_ + 1].kind != token_kind::name || !t_[i_ + 2].is("]")) {
        return fail(t_[i_], "expected a field name and \"]\" after \"" + out.text + "[\"");
      }
      out.text += "[" + std::string(t_[i_ + 1].text) + "]";
      i_ += 3;
    }
    return true;
  }

  bool unknown(const term& x, std::string_view role) {
    if (const std::string m = not_a_field(x.text); !m.empty()) return fail(x.column, m);
    return fail(x.column, "\"" + x.text + "\" is not " + std::string(role) + hint(x.text));
  }

  bool parse_transfer(std::size_t arrow) {
    term dest;
    if (!parse_term(arrow, dest)) return false;
    if (i_ != arrow) return fail(t_[i_], "expected \"<-\" after \"" + dest.text + "\"");
    ++i_;
    term a, b;
    std::string op;
    if (!parse_term(end_, a)) return false;
    if (i_ < end_) {
      if (!t_[i_].is("+") && !t_[i_].is("-"))
        return fail(t_[i_], "expected \"+\", \"-\" or the end of the action");
      op = std::string(t_[i_].text);
      ++i_;
      if (!parse_term(end_, b)) return false;
      if (i_ < end_)
        return fail(t_[i_], "one operation per action: \"" + words(i_, end_) + "\" is left over");
    }
    if (dest.text == "T") return alu(a, op, b);
    if (!op.empty() && !(dest.text == "Pc" && a.text == "Pc" && op == "+" && b.text == "1")) {
      return fail(b.column,
                  "only the ALU computes: write \"T <- " + a.text + " " + op + " " + b.text + "\"");
    }
    if (!op.empty()) return add(bit_of(action::count_pc));
    const std::string& src = a.text;
    if (dest.text == "bus") {
      const place* s = find(bus_sources, src);
      return s ? add(path(*s)) : unknown(a, "a source of the bus");
    }
    // What a position names by itself ("rx <- r1", "p1 <- R[r2]") was taken before.
    if (dest.text == "rx") return unknown(a, "a register field (r, r1 or r2)");
    if (dest.text == "p1") return unknown(a, "a source of p1 (R[r1] or R[r2])");
    if (dest.text == "muxi1") return unknown(a, "the source of muxi1 (R[r2])");
    if (dest.text == "p2") return second_operand(a, false);
    if (dest.text == "M[Mar]")
      return src == "Mdr" ? add(bit_of(action::write))
                          : unknown(a, "what memory is written from (Mdr)");
    if (dest.text == "Mdr" && src == "M[Mar]") return add(bit_of(action::read));
    const place* d = find(bus_destinations, dest.text);
    if (d == nullptr) return unknown(dest, "a destination");
    if (src == "bus") return add(path(*d));
    const place* s = find(bus_sources, src);
    if (s == nullptr && !not_a_field(src).empty()) return fail(a.column, not_a_field(src));
    if (s == nullptr)
      return fail(a.column,
                  "no path from \"" + src + "\" to \"" + dest.text + "\" in one clock" + hint(src));
    if (d->select >= 0 && s->select >= 0 && d->select != s->select) {
      return fail(a.column, "one register select per clock: \"" + src + "\" and \"" + dest.text +
                                "\" need two");
    }
    return add(path(*d) | path(*s));
  }

  // "T <- A", "T <- A + 1", "T <- A + B", "T <- A - B".
  bool alu(const term& a, const std::string& op, const term& b) {
    position_mask m = 0;
    if (a.text == "R[r1]") {
      m |= bit_of(action::p1_from_r1);
    } else if (a.text == "R[r2]") {
      m |= bit_of(action::p1_from_r2);
    } else if (a.text != "p1") {
      return unknown(a, "an ALU operand on the left (p1, R[r1] or R[r2])");
    }
    if (op.empty()) return add(m | bit_of(action::alu_pass));
    if (op == "+" && b.text == "1") return add(m | bit_of(action::alu_increment));
    m |= bit_of(op == "+" ? action::alu_add : action::alu_subtract);
    // R[r1] and R[r2] together: position 15 loads both p1 and muxi1, and p2 takes muxi1.
    if (b.text == "R[r2]" && a.text == "R[r1]") {
      return add((m & ~bit_of(action::p1_from_r1)) | bit_of(action::muxi1_from_r2) |
                 bit_of(action::p2_from_muxi1));
    }
    if (!add(m)) return false;
    return second_operand(b, true);
  }

  // The second ALU operand: p2 itself, muxi1, the bus, or any source of the bus.
  bool second_operand(const term& b, bool may_be_p2) {
    if (b.text == "p2" && may_be_p2) return true;
    if (b.text == "muxi1") return add(bit_of(action::p2_from_muxi1));
    if (b.text == "bus") return add(bit_of(action::p2_from_bus));
    const place* s = find(bus_sources, b.text);
    if (s == nullptr) return unknown(b, "a source of p2 (muxi1, bus, or a source of the bus)");
    return add(path(*s) | bit_of(action::p2_from_bus));
  }

  bool add(position_mask m) {
    row_.named |= m;
    return true;
  }

  // "goto TARGET" or "goto TARGET unless cond"; TARGET is a label, an entry or a row number.
  bool parse_goto() {
    ++i_;
    jump_target target;
    if (i_ >= end_) return fail(t_[i_ - 1].column, "\"goto\" needs a label or a row");
    const Token& t = t_[i_];
    target.line = line_;
    target.column = t.column;
    if (t.is("op") || t.is("xop")) {
      if (i_ + 1 >= end_ || t_[i_ + 1].kind != token_kind::number)
        return fail(t, "expected the number of the " + std::string(t.text));
      target.kind = jump_target::entry;
      target.xop = t.is("xop");
      target.number = t_[i_ + 1].too_large
                          ? INT32_MAX
                          : static_cast<int>(std::min<std::uint64_t>(t_[i_ + 1].value, INT32_MAX));
      i_ += 2;
    } else if (t.kind == token_kind::number) {
      target.kind = jump_target::row;
      target.number =
          t.too_large ? INT32_MAX : static_cast<int>(std::min<std::uint64_t>(t.value, INT32_MAX));
      ++i_;
    } else if (t.kind == token_kind::name) {
      target.kind = jump_target::label;
      target.name = std::string(t.text);
      ++i_;
    } else {
      return fail(t, "\"goto\" needs a label or a row, not \"" + std::string(t.text) + "\"");
    }
    int pos = pos_jump;
    if (i_ < end_) {
      if (!t_[i_].is("unless"))
        return fail(t_[i_], "expected \"unless cond\" or the end of the action");
      if (i_ + 1 >= end_ || !t_[i_ + 1].is("cond")) {
        return fail(i_ + 1 < end_ ? t_[i_ + 1].column : t_[i_].column,
                    "\"unless\" takes \"cond\": the condition that the r field of Ir names");
      }
      if (i_ + 2 < end_)
        return fail(t_[i_ + 2], "unexpected \"" + std::string(t_[i_ + 2].text) + "\"");
      pos = pos_jump_unless;
      i_ += 2;
    }
    if (row_.target.kind != jump_target::none && !same(row_.target, target)) {
      return fail(target.column, "a row has one next-address field: two different jump targets");
    }
    row_.target = target;
    row_.named |= bit(pos);
    ++row_.jumps;
    return true;
  }

  static bool same(const jump_target& a, const jump_target& b) {
    return a.kind == b.kind && a.name == b.name && a.number == b.number && a.xop == b.xop;
  }

  // "pos N..." asserts positions by number: any row the machine can hold can be written.
  bool parse_raw() {
    if (++i_ == end_) return fail(t_[i_ - 1], "\"pos\" needs the numbers of positions");
    for (; i_ < end_; ++i_) {
      const Token& t = t_[i_];
      if (t.kind != token_kind::number || t.too_large || t.value >= row_positions) {
        return fail(t, "a position is a number 0..35, not \"" + std::string(t.text) + "\"");
      }
      row_.raw |= bit(static_cast<int>(t.value));
    }
    return true;
  }

  const std::vector<Token>& t_;
  std::size_t i_, end_;
  int line_;
  row_actions& row_;
  Diagnostics& d_;
};

std::string name_of(int pos) { return std::string(positions[pos].name); }

}  // namespace

bool parse_action(const std::vector<Token>& tokens, std::size_t begin, std::size_t end, int line,
                  row_actions& row, Diagnostics& diagnostics) {
  return ActionParser(tokens, begin, end, line, row, diagnostics).parse();
}

std::vector<std::string> describe_row(position_mask m, const std::string& target) {
  std::vector<std::string> out;
  position_mask left = m;
  auto take = [&](int pos) { left &= ~bit(pos); };
  // A group is written by the name of its one asserted position; with more than one (a
  // conflict) each is written by its own name further down, so that the row reads back.
  const row_model model = model_of(m);
  auto clean = [&](position_group g) { return std::popcount(m & group_mask(g)) <= 1; };
  auto sole = [&](position_group g) { return clean(g) ? model.winner(g) : -1; };
  auto does = [](int pos) { return pos >= 0 ? positions[pos].does : action::none; };
  const int muxi1_loader = model.position_of(action::muxi1_from_r2);  // position 15
  const bool loads_muxi1 = muxi1_loader >= 0;

  // Register select, bus source and the places they name.
  const int select = sole(position_group::register_select);
  // "rx <- r1" -> "R[r1]"
  const std::string reg =
      select >= 0 ? "R[" + std::string(positions[select].name.substr(6)) + "]" : "R[rx]";
  auto source_name = [&](int pos) {
    if (does(pos) == action::bus_from_r) return reg;
    return std::string(positions[pos].name.substr(7));  // "bus <- Pc" -> "Pc"
  };
  auto destination_name = [&](int pos) {
    if (does(pos) == action::r_from_bus) return reg;
    std::string_view n = positions[pos].name;
    return std::string(n.substr(0, n.find(' ')));  // "Mar <- bus" -> "Mar"
  };
  const int source = sole(position_group::bus_source);
  bool source_used = false;
  if (select >= 0 &&
      (model.position_of(action::r_from_bus) >= 0 || does(source) == action::bus_from_r)) {
    take(select);
  }

  // The ALU with its operands, when each of its groups is clean.
  const int op = sole(position_group::alu);
  const bool operands_clean = clean(position_group::p1_source) && clean(position_group::p2_source);
  const int p1 = model.winner(position_group::p1_source);
  const int p2 = model.winner(position_group::p2_source);
  const bool has_destination = (m & group_mask(position_group::bus_destination)) != 0;
  std::string alu;
  bool b_is_muxi1_r2 = false;
  if (op >= 0 && operands_clean) {
    std::string a = does(p1) == action::p1_from_r2   ? "R[r2]"
                    : does(p1) == action::p1_from_r1 ? "R[r1]"
                                                     : "p1";
    if (does(op) == action::alu_pass || does(op) == action::alu_increment) {
      alu = "T <- " + a + (does(op) == action::alu_increment ? " + 1" : "");
    } else {
      std::string b = "p2";
      if (loads_muxi1 && does(p2) == action::p2_from_muxi1) {
        b = "R[r2]";
        b_is_muxi1_r2 = true;
        take(p2);
      } else if (does(p2) == action::p2_from_muxi1) {
        b = "muxi1";
        take(p2);
      } else if (does(p2) == action::p2_from_bus && source >= 0 && !has_destination &&
                 !(a == "R[r1]" && source_name(source) == "R[r2]")) {
        // (R[r1] - R[r2] would read as the path through muxi1: that one is written with bus.)
        b = source_name(source);
        source_used = true;
        take(source);
        take(p2);
      } else if (does(p2) == action::p2_from_bus) {
        b = "bus";
        take(p2);
      }
      alu = "T <- " + a + (does(op) == action::alu_add ? " + " : " - ") + b;
    }
    // The position that also loads muxi1 stays for its own line unless R[r2] above took its
    // second load.
    if (p1 >= 0 && (!loads_muxi1 || b_is_muxi1_r2)) take(p1);
    take(op);
  }

  // Transfers over the bus.
  if (source >= 0 && !source_used) {
    take(source);
    if (!has_destination) out.push_back("bus <- " + source_name(source));
  }
  for (int pos = first_of(position_group::bus_destination);
       pos <= last_of(position_group::bus_destination); ++pos) {
    if (!has(m, pos)) continue;
    take(pos);
    out.push_back(destination_name(pos) + " <- " + (source >= 0 ? source_name(source) : "bus"));
  }
  if (!alu.empty()) out.push_back(alu);
  // Both of position 15's loads, unless the ALU line names p1's.
  if (loads_muxi1 && has(left, muxi1_loader) && clean(position_group::p1_source)) {
    if (alu.empty()) out.push_back("p1 <- R[r1]");
    out.push_back("muxi1 <- R[r2]");
    take(muxi1_loader);
  }

  // Everything else by its own name, or by number where no name gives it back: 16 beside 15
  // (the name would be taken for 15's own load) and the next-address field without a jump.
  const bool jumps = has(m, pos_jump) || has(m, pos_jump_unless);
  std::vector<int> raw;
  for (int pos = 0; pos < row_positions; ++pos) {
    if (!has(left, pos)) continue;
    const bool second_p1_from_r1 =
        loads_muxi1 && pos != muxi1_loader && does(pos) == does(muxi1_loader);
    if (pos >= 31 || second_p1_from_r1) {
      if (pos < 31 || !jumps) raw.push_back(pos);
    } else if (pos == pos_jump) {
      out.push_back("goto " + target);
    } else if (pos == pos_jump_unless) {
      out.push_back("goto " + target + " unless cond");
    } else if (pos == muxi1_loader) {
      out.push_back("muxi1 <- R[r2]");
    } else {
      out.push_back(name_of(pos));
    }
  }
  if (!raw.empty()) {
    std::string s = "pos";
    for (int pos : raw) s += " " + std::to_string(pos);
    out.push_back(s);
  }
  // Jumps last, in the order the clock decides them.
  std::stable_partition(out.begin(), out.end(), [](const std::string& s) {
    return s.rfind("goto", 0) != 0 && s != "decode" && s != "nop";
  });
  return out;
}

}  // namespace mpsim
