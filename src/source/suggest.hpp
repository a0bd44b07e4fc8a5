// "Did you mean": for a word that is not known, the known word it is most likely a slip for —
// another case, one or two letters wrong, missing, extra or swapped, or its letters in
// another order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mpsim {

// The nearest of `known` to `word`, when near enough to be the word meant; "" for none.
std::string nearest_word(std::string_view word, const std::vector<std::string_view>& known);

// " (did you mean \"X\"?)", or "" where no known word is near.
std::string did_you_mean(std::string_view word, const std::vector<std::string_view>& known);

}  // namespace mpsim
