#include "source/suggest.hpp"

#include <algorithm>
#include <cctype>

namespace mpsim {

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edits from a to b, letters compared without case: a letter replaced, added, dropped, or two
// neighbours swapped each count one (the optimal string alignment distance).
std::size_t edits(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t differ = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + differ});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// "R8" for "R0" or "rx": a word whose number differs is meant as written, not a slip of the
// hand (a digit of `word` where `known` has another character).
bool other_number(std::string_view word, std::string_view known) {
  if (word.size() != known.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(word[i]) != lower(known[i]) && std::isdigit(static_cast<unsigned char>(word[i])))
      return true;
  }
  return false;
}

// The same letters in another order, in a word of four or more: two letters moved apart.
bool same_letters(std::string_view word, std::string_view known) {
  if (word.size() < 4 || word.size() != known.size()) return false;
  std::string a(word), b(known);
  for (char& c : a) c = lower(c);
  for (char& c : b) c = lower(c);
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

}  // namespace

std::string nearest_word(std::string_view word, const std::vector<std::string_view>& known) {
  // Words of a few letters allow one slip, longer ones two; a word of one letter none, since
  // any other letter is as near. A known word is what it says, however near another.
  if (word.size() < 2 || word.size() > 64) return "";
  if (std::find(known.begin(), known.end(), word) != known.end()) return "";
  const std::size_t allowed = word.size() >= 6 ? 2 : 1;
  // Another case only (no edits without case) is nearer than any slip of a letter.
  std::string_view best;
  std::size_t best_edits = allowed + 1;
  for (std::string_view k : known) {
    if (k.empty()) continue;
    std::size_t n = edits(word, k);
    // A short word with a letter wrong is a slip only where it begins as the known one does:
    // "Pcc" for "Pc", not "JMP" for "CMP".
    if (n > 0 && word.size() < 5 && lower(word[0]) != lower(k[0])) continue;
    if (other_number(word, k)) continue;
    if (n > allowed && same_letters(word, k)) n = allowed;  // "brake" for "break"
    if (n < best_edits) {
      best = k;
      best_edits = n;
    }
  }
  return std::string(best);
}

std::string did_you_mean(std::string_view word, const std::vector<std::string_view>& known) {
  const std::string n = nearest_word(word, known);
  return n.empty() ? "" : " (did you mean \"" + n + "\"?)";
}

}  // namespace mpsim
