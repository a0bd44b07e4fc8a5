// The 36 positions of a microword: what each does, the group of positions that drive one
// value together, and the name that the microcode language gives it. The decoder, the
// listings, the assembler, the disassembler and the checker all read this one table.
#pragma once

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

struct position {
  int number;
  position_group group;
  std::string_view name;     // as the microcode language writes it
  std::string_view meaning;  // in words, for listings and messages
};

// clang-format off
constexpr position positions[row_positions] = {
    {0, position_group::bus_destination, "R[rx] <- bus", "the register that rx selects is loaded from the bus"},
    {1, position_group::bus_destination, "Pc <- bus", "Pc is loaded from the bus"},
    {2, position_group::bus_destination, "Ir <- bus", "Ir is loaded from the bus"},
    {3, position_group::bus_destination, "Mar <- bus", "Mar is loaded from the bus"},
    {4, position_group::bus_destination, "Mdr <- bus", "Mdr is loaded from the bus"},
    {5, position_group::bus_source, "bus <- R[rx]", "the register that rx selects drives the bus"},
    {6, position_group::bus_source, "bus <- Pc", "Pc drives the bus"},
    {7, position_group::bus_source, "bus <- ads", "the ads field of Ir (bits 9..0) drives the bus"},
    {8, position_group::bus_source, "bus <- Mar", "Mar drives the bus"},
    {9, position_group::bus_source, "bus <- Mdr", "Mdr drives the bus"},
    {10, position_group::bus_source, "bus <- T", "the ALU result T drives the bus"},
    {11, position_group::bus_source, "bus <- low", "the low field of Ir (bits 2..0) drives the bus"},
    {12, position_group::register_select, "rx <- r", "rx selects the register named by the r field"},
    {13, position_group::register_select, "rx <- r1", "rx selects the register named by the r1 field"},
    {14, position_group::register_select, "rx <- r2", "rx selects the register named by the r2 field"},
    {15, position_group::p1_source, "muxi1 <- R[r2]", "p1 <- R[r1], and muxi1 <- R[r2] for p2"},
    {16, position_group::p1_source, "p1 <- R[r1]", "p1 <- the register named by r1"},
    {17, position_group::p1_source, "p1 <- R[r2]", "p1 <- the register named by r2"},
    {18, position_group::p2_source, "p2 <- muxi1", "p2 <- muxi1, the register that position 15 latched"},
    {19, position_group::p2_source, "p2 <- bus", "p2 <- the bus of this clock"},
    {20, position_group::alu, "T <- p1", "ALU pass: T <- p1; sets Z and S"},
    {21, position_group::alu, "T <- p1 + p2", "ALU add: T <- p1 + p2; sets Z and S"},
    {22, position_group::alu, "T <- p1 - p2", "ALU subtract: T <- p1 - p2; sets Z and S"},
    {23, position_group::alu, "T <- p1 + 1", "ALU increment: T <- p1 + 1; sets Z and S"},
    {24, position_group::memory, "read", "memory read: Mdr <- M[Mar]"},
    {25, position_group::memory, "write", "memory write: M[Mar] <- Mdr"},
    {26, position_group::program_counter, "Pc <- Pc + 1", "Pc counts up by one"},
    {27, position_group::next_address, "goto", "jump to the next-address field"},
    {28, position_group::next_address, "nop", "nothing"},
    {29, position_group::next_address, "goto unless cond", "jump to the next-address field unless the condition named by the r field holds"},
    {30, position_group::next_address, "decode", "jump to the row that the op or xop of Ir dispatches to"},
    {31, position_group::next_address_field, "field 16", "next-address field, weight 16"},
    {32, position_group::next_address_field, "field 8", "next-address field, weight 8"},
    {33, position_group::next_address_field, "field 4", "next-address field, weight 4"},
    {34, position_group::next_address_field, "field 2", "next-address field, weight 2"},
    {35, position_group::next_address_field, "field 1", "next-address field, weight 1"},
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

// Jump actions, the next-address field and the listing's groups, by number.
constexpr int pos_jump = 27, pos_nop = 28, pos_jump_unless = 29, pos_decode = 30;
constexpr int pos_muxi1 = 15;

// In the control store listing a blank follows these positions (groups 0-4, 5-10, 11-14,
// 15-18, 19-20, 21, 22-25, 26-35).
constexpr bool listing_gap_after(int pos) {
  return pos == 4 || pos == 10 || pos == 14 || pos == 18 || pos == 20 || pos == 21 || pos == 25;
}

}  // namespace mpsim
