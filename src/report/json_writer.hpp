// JSON text written as it is built, for the reports, which only ever write JSON: objects,
// arrays, strings, integers and booleans. Strings are written as valid JSON whatever their
// bytes: a byte that is not part of UTF-8 becomes U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mpsim {

class json_writer {
 public:
  json_writer& begin_object() { return open('{'); }
  json_writer& end_object() { return close('}'); }
  json_writer& begin_array() { return open('['); }
  json_writer& end_array() { return close(']'); }
  // The key of the next member of an object.
  json_writer& key(std::string_view k);
  json_writer& value(std::string_view s);
  json_writer& value(const char* s) { return value(std::string_view(s)); }
  json_writer& value(std::int64_t n);
  json_writer& value(int n) { return value(static_cast<std::int64_t>(n)); }
  json_writer& value(bool b);
  json_writer& value(double d);  // six significant digits
  // A member: key(k).value(v).
  template <class T>
  json_writer& member(std::string_view k, const T& v) {
    return key(k).value(v);
  }
  const std::string& text() const { return out_; }

 private:
  json_writer& open(char c);
  json_writer& close(char c);
  void separate();  // the comma before an element or a member, where one is due
  std::string out_;
  std::vector<bool> first_;  // per open array or object: nothing in it yet
  bool after_key_ = false;
};

}  // namespace mpsim
