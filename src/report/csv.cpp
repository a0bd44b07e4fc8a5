/*
 * Quotes and guards text cells for a CSV row; the caller writes the commas and line ends between
 * them.
 */
#include "report/csv.hpp"

#include <string_view>

namespace mpsim {

std::string csv_quoted(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string out = "\"";
  // Inner quotes are doubled: a"b becomes "a""b".
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string csv_cell(const std::string& text) {
  const bool formula =
      !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
  // The ' goes in before quoting, so it lands inside the quotes.
  return csv_quoted(formula ? "'" + text : text);
}

}  // namespace mpsim
