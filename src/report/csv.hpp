// A text cell of a CSV report, as spreadsheets and learning platforms read it.
#pragma once

#include <string>

namespace mpsim {

// Quoted where it holds a comma, a quote or a line end, as RFC 4180 writes a cell.
std::string csv_quoted(const std::string& text);

// The same, and one that a spreadsheet would take for a formula (it starts with =, +, -, @, a
// tab or a carriage return) is written after a ' so that it reads as text; numbers are
// written apart and stay numbers.
std::string csv_cell(const std::string& text);

}  // namespace mpsim
