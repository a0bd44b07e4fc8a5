// The machine's state by name, as the debugger, the test files and the page write it: R0..R7,
// Pc, Ir, Mar, Mdr, bus, p1, p2, muxi1, T, Z, S, rx, mpc and M[a]. One registry, with where
// each lives in the record and the values it can hold.
#pragma once

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.hpp"

namespace mpsim {

struct state_name {
  enum kind_t { reg, pc, ir, mar, mdr, bus, p1, p2, muxi1, t, z, s, rx, mpc, memory } kind;
  int index = 0;  // the register, or the address

  word& in(Machine& m) const {
    switch (kind) {
      case reg: return m.R[index];
      case pc: return m.Pc;
      case ir: return m.Ir;
      case mar: return m.Mar;
      case mdr: return m.Mdr;
      case bus: return m.bus;
      case p1: return m.p1;
      case p2: return m.p2;
      case muxi1: return m.muxi1;
      case t: return m.T;
      case z: return m.Z;
      case s: return m.S;
      case rx: return m.rx;
      case mpc: return m.mpc;
      case memory: break;
    }
    return m.M[index];
  }
  word of(const Machine& m) const { return in(const_cast<Machine&>(m)); }
  std::string text() const;
  // The most it can hold, for the flags, rx and mpc; a word holds any value.
  std::optional<word> most() const {
    if (kind == z || kind == s) return 1;
    if (kind == rx) return register_count - 1;
    if (kind == mpc) return undefined_op_state;
    return std::nullopt;
  }
};

// The names of one word each, in the order in which a listing shows them after R0..R7.
struct named_place {
  std::string_view text;
  state_name::kind_t kind;
};
constexpr named_place named_places[] = {
    {"Pc", state_name::pc},   {"Ir", state_name::ir},       {"Mar", state_name::mar},
    {"Mdr", state_name::mdr}, {"bus", state_name::bus},     {"p1", state_name::p1},
    {"p2", state_name::p2},   {"muxi1", state_name::muxi1}, {"T", state_name::t},
    {"Z", state_name::z},     {"S", state_name::s},         {"rx", state_name::rx},
    {"mpc", state_name::mpc},
};

inline std::string state_name::text() const {
  if (kind == reg) return "R" + std::to_string(index);
  if (kind == memory) return "M[" + std::to_string(index) + "]";
  for (const named_place& p : named_places) {
    if (p.kind == kind) return std::string(p.text);
  }
  return "";
}

// R0..R7 and the places of one word by their names; nullopt for anything else.
inline std::optional<state_name> register_or_place(std::string_view text) {
  if (text.size() == 2 && text[0] == 'R' && text[1] >= '0' && text[1] <= '7')
    return state_name{state_name::reg, text[1] - '0'};
  for (const named_place& p : named_places) {
    if (p.text == text) return state_name{p.kind, 0};
  }
  return std::nullopt;
}

// The registers by name, as register_or_place reads them.
constexpr std::string_view register_names[register_count] = {"R0", "R1", "R2", "R3",
                                                             "R4", "R5", "R6", "R7"};

// Every name of one word, registers first, for "did you mean".
inline std::vector<std::string_view> state_name_words() {
  std::vector<std::string_view> words(std::begin(register_names), std::end(register_names));
  for (const named_place& p : named_places) words.push_back(p.text);
  return words;
}

// Every name, for messages: "R0..R7, Pc, Ir, ..., mpc, M[ADDR]" with `separator` between them.
inline std::string state_names_list(std::string_view separator) {
  std::string s = "R0..R7";
  for (const named_place& p : named_places) s += std::string(separator) + std::string(p.text);
  return s + std::string(separator) + "M[ADDR]";
}

// Any name of the registry, M[ADDR] included (ADDR in C's notation, 0..1023).
inline std::optional<state_name> parse_state_name(std::string_view text) {
  if (auto n = register_or_place(text)) return n;
  if (text.size() > 3 && (text[0] == 'M' || text[0] == 'm') && text[1] == '[' &&
      text.back() == ']') {  // m[3] as M[3]: memory has no other name
    const std::string digits(text.substr(2, text.size() - 3));
    char* end = nullptr;
    const long a = std::strtol(digits.c_str(), &end, 0);
    if (!digits.empty() && *end == '\0' && a >= 0 && a < memory_words)
      return state_name{state_name::memory, static_cast<int>(a)};
  }
  return std::nullopt;
}

}  // namespace mpsim
