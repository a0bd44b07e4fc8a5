#include "io/object_file.hpp"

#include <cstdint>
#include <cstdio>
#include <string>

#include "io/console.hpp"
#include "machine/instruction_word.hpp"

namespace mpsim {

namespace {

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int skip_space(TextFile& file) {
  while (is_space(file.peek())) file.get();
  return file.peek();
}

// A word quoted for an error message: its first 24 characters, unprintable bytes escaped.
class Excerpt {
 public:
  void add(int c) {
    if (kept_ == 24) {
      cut_ = true;
      return;
    }
    ++kept_;
    const char byte = static_cast<char>(c);
    text_ += escaped(std::string_view(&byte, 1));
  }
  std::string quoted() const { return "\"" + text_ + (cut_ ? "...\"" : "\""); }

 private:
  std::string text_;
  int kept_ = 0;
  bool cut_ = false;
};

// Reads the words of one record and reports what is wrong with them.
class RecordReader {
 public:
  explicit RecordReader(TextFile& file) : file_(file) {}

  // The next tag word: its first character as a signed character code; the rest of the word,
  // however long, is read and ignored. Nothing at the end of the file.
  std::optional<int> geta() {
    if (skip_space(file_) == TextFile::end) return std::nullopt;
    line_ = file_.line();
    column_ = file_.column();
    word_ = Excerpt();
    const int first = file_.get();
    word_.add(first);
    tag_ = static_cast<signed char>(first);
    long_word_ = false;
    while (file_.peek() != TextFile::end && !is_space(file_.peek())) {
      word_.add(file_.get());
      long_word_ = true;
    }
    return tag_;
  }

  // The next operand of the current record, `what` naming it: white space, an optional sign,
  // digits. The first character after the digits is left for the next read.
  std::optional<InputError> geti(word& value, const char* what) {
    if (skip_space(file_) == TextFile::end) {
      if (file_.failed()) return file_.failure();
      return error(line_, record() + "; the file ends before its " + what);
    }
    std::int64_t line = file_.line();
    Excerpt excerpt;
    bool negative = false;
    int c = file_.peek();
    if (c == '-' || c == '+') {
      negative = c == '-';
      excerpt.add(file_.get());
    }
    std::int64_t magnitude = 0;
    bool digits = false;
    while ((c = file_.peek()) >= '0' && c <= '9') {
      excerpt.add(file_.get());
      digits = true;
      if (magnitude <= 2147483648) magnitude = magnitude * 10 + (c - '0');
    }
    if (!digits) {
      // The rest of the word, as far as the message shows it.
      for (int n = 0; (c = file_.peek()) != TextFile::end && !is_space(c) && n <= 24; ++n) {
        excerpt.add(file_.get());
      }
      return error(line, record() + "; its " + what + " " + excerpt.quoted() + " on line " +
                             std::to_string(line) + " is not a number");
    }
    std::int64_t v = negative ? -magnitude : magnitude;
    if (v > INT32_MAX || v < INT32_MIN) {
      return error(line, record() + "; its " + what + " " + excerpt.quoted() + " on line " +
                             std::to_string(line) + " is beyond the range of a machine word");
    }
    value = static_cast<word>(v);
    return std::nullopt;
  }

  InputError error(std::int64_t line, std::string problem) const {
    return InputError{file_.name(), line, std::move(problem)};
  }
  std::int64_t line() const { return line_; }
  int column() const { return column_; }
  // 'the word "again" on line 6 starts an address record': the cause of an error about the
  // record, where a comment word began a record that nobody meant.
  std::string record() const {
    const char* what = tag_ == 'a'   ? "an address record"
                       : tag_ == 'd' ? "a dump record"
                       : tag_ == 'i' ? "an instruction record"
                                     : "a data record";
    return "the word " + word_.quoted() + " on line " + std::to_string(line_) + " starts " + what;
  }
  const Excerpt& tag_word() const { return word_; }
  bool long_word() const { return long_word_; }

 private:
  TextFile& file_;
  std::int64_t line_ = 0;  // line of the current tag word
  int column_ = 0;
  int tag_ = 0;
  Excerpt word_;            // the current tag word, as far as a message shows it
  bool long_word_ = false;  // it has more than one character
};

// An instruction record: format A from op, r, ads; format B from xop, r1, r2 and, where the
// xop carries one, a low field.
std::optional<InputError> read_instruction(RecordReader& in, word& instruction) {
  word op, x, y;
  if (auto e = in.geti(op, "op")) return e;
  if (op != format_b_op) {
    if (auto e = in.geti(x, "r")) return e;
    if (auto e = in.geti(y, "ads")) return e;
    instruction = pack_instruction(op, x, y, 0, 0);
    return std::nullopt;
  }
  word z, low = 0;
  if (auto e = in.geti(x, "xop")) return e;
  if (auto e = in.geti(y, "r1")) return e;
  if (auto e = in.geti(z, "r2")) return e;
  if (carries_low_field(x)) {
    if (auto e = in.geti(low, "low field")) return e;
  }
  instruction = pack_instruction(op, x, y, z, low);
  return std::nullopt;
}

std::optional<InputError> store(Machine& m, const RecordReader& in, word& ip, word value) {
  if (ip < 0 || ip >= memory_words) {
    return in.error(in.line(), in.record() + "; it stores at address " + std::to_string(ip) +
                                   ", outside memory 0..1023");
  }
  m.M[ip++] = value;
  return std::nullopt;
}

std::optional<InputError> read_dump_request(Machine& m, RecordReader& in) {
  word first, count;
  if (auto e = in.geti(first, "first address")) return e;
  if (auto e = in.geti(count, "word count")) return e;
  if (count > 0 && (first < 0 || std::int64_t{first} + count > memory_words)) {
    return in.error(in.line(), in.record() + "; the dump of " + std::to_string(count) +
                                   " words from address " + std::to_string(first) +
                                   " leaves memory 0..1023");
  }
  m.core = 1;
  m.start = first;
  m.nbyte = count;
  return std::nullopt;
}

std::optional<InputError> load_records(Machine& m, TextFile& file, word& ip, bool& ended_early,
                                       object_program_trace* trace) {
  RecordReader in(file);
  for (int cnt = 0; cnt < max_tag_words; ++cnt) {
    std::optional<int> tag = in.geta();
    if (!tag) {
      if (file.failed()) return file.failure();
      ended_early = true;
      return std::nullopt;
    }
    if (trace) {
      trace->words.push_back(
          {in.line(), in.column(), *tag, in.tag_word().quoted(), in.long_word(), ip, {}});
    }
    word value;
    switch (*tag) {
      case 'a':
        if (auto e = in.geti(ip, "address")) return e;
        break;
      case 'd':
        if (auto e = read_dump_request(m, in)) return e;
        break;
      case 'e':
        if (trace) trace->end_record = true;
        return std::nullopt;
      case 'i':
        if (auto e = read_instruction(in, value)) return e;
        if (auto e = store(m, in, ip, value)) return e;
        if (trace) trace->words.back().instruction = value;
        break;
      case 't': m.trace = 1; break;
      case 'w':
        if (auto e = in.geti(value, "value")) return e;
        if (auto e = store(m, in, ip, value)) return e;
        break;
      default:  // any other word is read and ignored
        break;
    }
  }
  return std::nullopt;
}

}  // namespace

LoadResult fill_memory(Machine& m, TextFile& file, object_program_trace* trace) {
  LoadResult result;
  bool ended_early = false;
  result.error = load_records(m, file, result.ip, ended_early, trace);
  if (!result.error && ended_early) {
    result.warning = InputError{
        file.name(), 0, "warning: the file ends without an end record; loading stops there"};
  }
  return result;
}

LoadResult loadprogram(Machine& m, TextFile& file, Console& out) {
  LoadResult result = fill_memory(m, file, nullptr);
  if (!result.error) load_message(out, result.ip);
  return result;
}

}  // namespace mpsim
