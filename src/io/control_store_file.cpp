#include "io/control_store_file.hpp"

#include <string>

namespace mpsim {

namespace {

constexpr int line_buffer_size = 80;
constexpr int skipped_columns = 4;  // characters 0..3 of a row line hold no position

// One read into the line buffer: up to and including a line feed, at most 79 characters,
// then a zero byte. Later positions keep what earlier reads left; a read at the end of the
// file stores nothing at all.
line_read read_line(TextFile& file, char (&ibuf)[line_buffer_size]) {
  line_read r{file.line(), 0, false};
  while (r.length < line_buffer_size - 1) {
    int c = file.get();
    if (c == TextFile::end) break;
    ibuf[r.length++] = static_cast<char>(c);
    if (c == '\n') {
      r.line_end = true;
      break;
    }
  }
  if (r.length > 0) ibuf[r.length] = '\0';
  return r;
}

// A row takes the buffer from character 4 on, up to the first zero byte, at most 36.
void fill_row(char (&row)[row_positions], const char (&ibuf)[line_buffer_size]) {
  int j = 0;
  for (; j < row_positions && ibuf[skipped_columns + j] != '\0'; ++j) {
    row[j] = ibuf[skipped_columns + j];
  }
  for (; j < row_positions; ++j) row[j] = '\0';
}

// The row count at the start of the count line: blanks and tabs, an optional sign, digits.
// A negative count reads no rows.
std::optional<InputError> row_count(const TextFile& file, const char* ibuf, int& n) {
  if (*ibuf == '\0')
    return InputError{file.name(), 1, "the file is empty; its first line must hold the row count"};
  const char* p = ibuf;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return InputError{file.name(), 1, "the count line holds no row count"};
  const char* digits = p;
  std::int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (value <= control_store_rows) value = value * 10 + (*p - '0');  // enough to tell "above"
  }
  if (negative) value = 0;
  if (value > control_store_rows) {
    std::string count(digits, static_cast<std::size_t>(p - digits));
    if (count.size() > 20) count = count.substr(0, 20) + "...";
    return InputError{file.name(), 1,
                      "row count " + count + " is above " + std::to_string(control_store_rows)};
  }
  n = static_cast<int>(value);
  return std::nullopt;
}

}  // namespace

std::optional<InputError> readmpgm(Machine& m, TextFile& file, control_store_trace* trace) {
  char ibuf[line_buffer_size] = {};
  const line_read count_line = read_line(file, ibuf);
  if (trace) trace->count_line = count_line;
  if (file.failed()) return file.failure();
  int n = 0;
  if (auto error = row_count(file, ibuf, n)) return error;
  for (int i = 0; i < n; ++i) {
    const line_read r = read_line(file, ibuf);
    if (trace) trace->rows.push_back(r);
    fill_row(m.ms[i], ibuf);
  }
  if (file.failed()) return file.failure();
  return std::nullopt;
}

}  // namespace mpsim
