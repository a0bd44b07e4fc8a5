// The 36 positions of a microword: what each does, the group of positions that drive one
// value together, and the name that the microcode language gives it. The row model, the
// decoder, the listings, the assembler, the disassembler and the checker all read this one
// table.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

#include "machine/machine.hpp"

namespace mpsim {

// Groups in the order in which a clock performs them. Within a group that drives one value
// (a `chooser` group) the highest asserted position wins.
enum class position_group {
  register_select,  // rx <- a register field of Ir
  bus_source,
  bus_destination,
  p1_source,
  p2_source,
  alu,
  memory,
  program_counter,
  next_address,        // the choice of the next microaddress
  next_address_field,  // the 5-bit target of a jump
};

// What a clock does, one transfer at a time, in the order in which it does them; the last
// four choose the next microaddress. The run loop's threaded code has one piece per action.
// clang-format off
enum class action : std::uint8_t {
  select_r, select_r1, select_r2,                                     // rx <- a field of Ir
  bus_from_r, bus_from_pc, bus_from_ads, bus_from_mar, bus_from_mdr,  // the bus sources
  bus_from_t, bus_from_low,
  r_from_bus, pc_from_bus, ir_from_bus, mar_from_bus, mdr_from_bus,   // the bus destinations
  muxi1_from_r2,
  p1_from_r1, p1_from_r2,
  p2_from_muxi1, p2_from_bus,
  alu_pass, alu_add, alu_subtract, alu_increment,
  read, write, count_pc,
  next_step, next_jump, next_jump_unless, next_dispatch,
  none,  // a position that does nothing by itself: nop, the next-address field
};
// clang-format on
constexpr int action_count = static_cast<int>(action::none);

// The actions by name, for the page's drawing, whose wires name the actions that light them.
// clang-format off
constexpr std::string_view action_names[] = {
  "select_r", "select_r1", "select_r2",
  "bus_from_r", "bus_from_pc", "bus_from_ads", "bus_from_mar", "bus_from_mdr",
  "bus_from_t", "bus_from_low",
  "r_from_bus", "pc_from_bus", "ir_from_bus", "mar_from_bus", "mdr_from_bus",
  "muxi1_from_r2",
  "p1_from_r1", "p1_from_r2",
  "p2_from_muxi1", "p2_from_bus",
  "alu_pass", "alu_add", "alu_subtract", "alu_increment",
  "read", "write", "count_pc",
  "next_step", "next_jump", "next_jump_unless", "next_dispatch",
  "none",
};
// clang-format on
static_assert(std::size(action_names) == action_count + 1);
constexpr std::string_view action_name(action a) { return action_names[static_cast<int>(a)]; }

struct position {
  int number;
  position_group group;
  action does;               // when it decides its group (the highest of a chooser group)
  action also;               // what it does whether it decides or not (position 15: muxi1)
  std::string_view name;     // as the microcode language writes it
  std::string_view meaning;  // in words, for listings and messages
};

// clang-format off
constexpr position positions[row_positions] = {
    {0, position_group::bus_destination, action::r_from_bus, action::none, "R[rx] <- bus", "the register that rx selects is loaded from the bus"},
    {1, position_group::bus_destination, action::pc_from_bus, action::none, "Pc <- bus", "Pc is loaded from the bus"},
    {2, position_group::bus_destination, action::ir_from_bus, action::none, "Ir <- bus", "Ir is loaded from the bus"},
    {3, position_group::bus_destination, action::mar_from_bus, action::none, "Mar <- bus", "Mar is loaded from the bus"},
    {4, position_group::bus_destination, action::mdr_from_bus, action::none, "Mdr <- bus", "Mdr is loaded from the bus"},
    {5, position_group::bus_source, action::bus_from_r, action::none, "bus <- R[rx]", "the register that rx selects drives the bus"},
    {6, position_group::bus_source, action::bus_from_pc, action::none, "bus <- Pc", "Pc drives the bus"},
    {7, position_group::bus_source, action::bus_from_ads, action::none, "bus <- ads", "the ads field of Ir (bits 9..0) drives the bus"},
    {8, position_group::bus_source, action::bus_from_mar, action::none, "bus <- Mar", "Mar drives the bus"},
    {9, position_group::bus_source, action::bus_from_mdr, action::none, "bus <- Mdr", "Mdr drives the bus"},
    {10, position_group::bus_source, action::bus_from_t, action::none, "bus <- T", "the ALU result T drives the bus"},
    {11, position_group::bus_source, action::bus_from_low, action::none, "bus <- low", "the low field of Ir (bits 2..0) drives the bus"},
    {12, position_group::register_select, action::select_r, action::none, "rx <- r", "rx selects the register named by the r field"},
    {13, position_group::register_select, action::select_r1, action::none, "rx <- r1", "rx selects the register named by the r1 field"},
    {14, position_group::register_select, action::select_r2, action::none, "rx <- r2", "rx selects the register named by the r2 field"},
    {15, position_group::p1_source, action::p1_from_r1, action::muxi1_from_r2, "muxi1 <- R[r2]", "p1 <- R[r1], and muxi1 <- R[r2] for p2"},
    {16, position_group::p1_source, action::p1_from_r1, action::none, "p1 <- R[r1]", "p1 <- the register named by r1"},
    {17, position_group::p1_source, action::p1_from_r2, action::none, "p1 <- R[r2]", "p1 <- the register named by r2"},
    {18, position_group::p2_source, action::p2_from_muxi1, action::none, "p2 <- muxi1", "p2 <- muxi1, the register that position 15 latched"},
    {19, position_group::p2_source, action::p2_from_bus, action::none, "p2 <- bus", "p2 <- the bus of this clock"},
    {20, position_group::alu, action::alu_pass, action::none, "T <- p1", "ALU pass: T <- p1; sets Z and S"},
    {21, position_group::alu, action::alu_add, action::none, "T <- p1 + p2", "ALU add: T <- p1 + p2; sets Z and S"},
    {22, position_group::alu, action::alu_subtract, action::none, "T <- p1 - p2", "ALU subtract: T <- p1 - p2; sets Z and S"},
    {23, position_group::alu, action::alu_increment, action::none, "T <- p1 + 1", "ALU increment: T <- p1 + 1; sets Z and S"},
    {24, position_group::memory, action::read, action::none, "read", "memory read: Mdr <- M[Mar]"},
    {25, position_group::memory, action::write, action::none, "write", "memory write: M[Mar] <- Mdr"},
    {26, position_group::program_counter, action::count_pc, action::none, "Pc <- Pc + 1", "Pc counts up by one"},
    {27, position_group::next_address, action::next_jump, action::none, "goto", "jump to the next-address field"},
    {28, position_group::next_address, action::none, action::none, "nop", "nothing"},
    {29, position_group::next_address, action::next_jump_unless, action::none, "goto unless cond", "jump to the next-address field unless the condition named by the r field holds"},
    {30, position_group::next_address, action::next_dispatch, action::none, "decode", "jump to the row that the op or xop of Ir dispatches to"},
    {31, position_group::next_address_field, action::none, action::none, "field 16", "next-address field, weight 16"},
    {32, position_group::next_address_field, action::none, action::none, "field 8", "next-address field, weight 8"},
    {33, position_group::next_address_field, action::none, action::none, "field 4", "next-address field, weight 4"},
    {34, position_group::next_address_field, action::none, action::none, "field 2", "next-address field, weight 2"},
    {35, position_group::next_address_field, action::none, action::none, "field 1", "next-address field, weight 1"},
};
// clang-format on

// The positions of a group are consecutive; these give its first and last.
constexpr int first_of(position_group g) {
  for (const position& p : positions)
    if (p.group == g) return p.number;
  return -1;
}
constexpr int last_of(position_group g) {
  int last = -1;
  for (const position& p : positions)
    if (p.group == g) last = p.number;
  return last;
}

// Groups whose positions all drive one value, so that the highest asserted one decides and
// the others are lost: the register select, the bus, p1, p2 and the ALU.
constexpr bool is_chooser(position_group g) {
  return g == position_group::register_select || g == position_group::bus_source ||
         g == position_group::p1_source || g == position_group::p2_source ||
         g == position_group::alu;
}

// A group in words, for explanations: "the bus sources".
constexpr std::string_view group_name(position_group g) {
  switch (g) {
    case position_group::register_select: return "the register selects";
    case position_group::bus_source: return "the bus sources";
    case position_group::bus_destination: return "the bus destinations";
    case position_group::p1_source: return "the p1 sources";
    case position_group::p2_source: return "the p2 sources";
    case position_group::alu: return "the ALU operations";
    case position_group::memory: return "the memory";
    case position_group::program_counter: return "the program counter";
    case position_group::next_address: return "the choice of the next row";
    case position_group::next_address_field: return "the next-address field";
  }
  return "";
}

// What a chooser group drives, for messages: "two sources of the bus".
constexpr std::string_view driven_value(position_group g) {
  switch (g) {
    case position_group::register_select: return "register selects";
    case position_group::bus_source: return "sources of the bus";
    case position_group::p1_source: return "sources of p1";
    case position_group::p2_source: return "sources of p2";
    case position_group::alu: return "ALU operations";
    default: return "";
  }
}

// The position that does `a` and nothing besides (p1 <- R[r1] is 16, not 15), else the one
// that does it besides (muxi1 <- R[r2] is 15); -1 for none.
constexpr int position_doing(action a) {
  for (const position& p : positions)
    if (p.does == a && p.also == action::none) return p.number;
  for (const position& p : positions)
    if (p.also == a) return p.number;
  return -1;
}

// The jumps, by number.
constexpr int pos_jump = position_doing(action::next_jump);
constexpr int pos_jump_unless = position_doing(action::next_jump_unless);
constexpr int pos_decode = position_doing(action::next_dispatch);

// The asserted positions of a row: bit n is position n.
using position_mask = std::uint64_t;

constexpr bool has(position_mask m, int pos) { return (m >> pos & 1) != 0; }
constexpr position_mask bit(int pos) { return position_mask{1} << pos; }

// The asserted positions of a control store row: "1" asserts, anything else does not.
constexpr position_mask mask_of(const char (&row)[row_positions]) {
  position_mask m = 0;
  for (int pos = 0; pos < row_positions; ++pos) {
    if (row[pos] == '1') m |= bit(pos);
  }
  return m;
}

// The positions of a group, as a mask.
constexpr position_mask group_mask(position_group g) {
  position_mask m = 0;
  for (int pos = first_of(g); pos <= last_of(g); ++pos) m |= bit(pos);
  return m;
}
constexpr position_mask field_positions = group_mask(position_group::next_address_field);

// The next-address field, positions 31 (weight 16) to 35 (weight 1): 0..31; and the positions
// that give a field value.
constexpr int field_of(position_mask m) {
  return 16 * has(m, 31) + 8 * has(m, 32) + 4 * has(m, 33) + 2 * has(m, 34) + has(m, 35);
}
constexpr position_mask field_mask(int value) {
  position_mask m = 0;
  for (int k = 0; k < 5; ++k) {
    if (value >> (4 - k) & 1) m |= bit(31 + k);
  }
  return m;
}

// In the control store listing a blank follows these positions (groups 0-4, 5-10, 11-14,
// 15-18, 19-20, 21, 22-25, 26-35).
constexpr bool listing_gap_after(int pos) {
  return pos == 4 || pos == 10 || pos == 14 || pos == 18 || pos == 20 || pos == 21 || pos == 25;
}

}  // namespace mpsim
