/*
 * Loads a file or standard input into one string and records the offset where each line begins, so
 * that a line is cut out on demand without copying. The returned views point into the string and
 * last only as long as the Source that holds it.
 */
#include "source/source.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mpsim {

Source::Source(std::string name, std::string text)
    : name_(std::move(name)), text_(std::move(text)) {
  starts_.push_back(0);
  for (std::size_t i = 0; i < text_.size(); ++i) {
    // A line feed at the very end opens no further line: "a\nb\n" gives the starts 0 and 2. Empty
    // text still counts as one empty line.
    if (text_[i] == '\n' && i + 1 < text_.size()) starts_.push_back(i + 1);
  }
}

std::string_view Source::line(int n) const {
  if (n < 1 || n > line_count()) return {};
  std::size_t begin = starts_[static_cast<std::size_t>(n - 1)];
  std::size_t end = text_.find('\n', begin);
  if (end == std::string::npos) end = text_.size();
  if (end > begin && text_[end - 1] == '\r') --end;
  return std::string_view(text_).substr(begin, end - begin);
}

std::optional<Source> read_source(const std::string& path, std::string& error) {
  const bool standard_input = path == "-";
  std::FILE* f = standard_input ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = std::string("cannot open: ") + std::strerror(errno);
    return std::nullopt;
  }
  // Far beyond any file of this machine's, so that a device without an end is not read for
  // ever.
  constexpr std::size_t largest = 64 << 20;
  std::string text;
  char buf[65536];
  std::size_t n;
  while (text.size() <= largest && (n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may change errno.
  const int why = errno;
  if (!standard_input) std::fclose(f);
  if (failed || text.size() > largest) {
    error = failed ? std::string("cannot read: ") + std::strerror(why)
                   : "cannot read: larger than 64 MiB";
    return std::nullopt;
  }
  return Source(standard_input ? "<stdin>" : path, std::move(text));
}

}  // namespace mpsim
