// The debugger's commands, in gdb's words and short forms: one line in, what it says out.
#pragma once

#include <string>
#include <vector>

#include "debugger/session.hpp"
#include "microcode/microcode.hpp"

namespace mpsim {

class Commands {
 public:
  // `source`: the microcode source of the control store, for `list` (nullptr: none).
  Commands(Session& session, Console& out, const microprogram* source);

  // Carries out one command line; false for quit.
  bool execute(const std::string& line);

  // The rows where the source does not assemble to the loaded control store, "3, 20"; "" where
  // it does (or there is no source). `list` shows the source's rows; the run follows the store.
  std::string rows_unlike_the_source() const;

 private:
  void say(const std::string& text);
  void stopped(const std::string& why);  // the stop line, then the displays
  std::string value_line(const state_name& name);
  bool parse_count(const std::vector<std::string>& w, std::uint64_t& n);
  void do_break(const std::vector<std::string>& w);
  void do_print(const std::vector<std::string>& w);
  void do_set(const std::string& rest);
  void do_examine(const std::vector<std::string>& w);
  void do_list();
  void do_explain(const std::vector<std::string>& w);
  void info(const std::vector<std::string>& w);

  Session& s_;
  Console& out_;
  const microprogram* source_;
  std::vector<state_name> displays_;
};

}  // namespace mpsim
