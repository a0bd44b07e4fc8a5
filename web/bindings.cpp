// The page's side of the simulator: the machine, the assemblers and the checker over the texts
// that the page holds. The files the machine reads are written into the module's in-memory
// file system, so that the page runs through the very readers, run loop and session of the
// programs.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "check/checker.hpp"
#include "control/alu.hpp"
#include "control/decode.hpp"
#include "control/microstep.hpp"
#include "debugger/commands.hpp"
#include "debugger/explain.hpp"
#include "debugger/session.hpp"
#include "io/control_store_file.hpp"
#include "io/object_file.hpp"
#include "io/text_file.hpp"
#include "machine/instruction_word.hpp"
#include "machine/positions.hpp"
#include "machine/row_model.hpp"
#include "machine/state_names.hpp"
#include "microcode/assembler.hpp"
#include "microcode/printer.hpp"
#include "program/instruction_set.hpp"
#include "program/program_assembler.hpp"
#include "source/rules.hpp"
#include "testing/reports.hpp"
#include "testing/runner.hpp"
#include "testing/test_file.hpp"

namespace {

using namespace mpsim;
using emscripten::val;

// The files of the page, in the module's current directory.
constexpr const char* microcode_file = "microcode.mc";
constexpr const char* control_store_name = "mpgm.txt";
constexpr const char* program_file = "program.s";
constexpr const char* object_name = "in.obj";
constexpr const char* disassembly_name = "disassembled.txt";

void write_file(const char* name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

val message(const char* editor, std::int64_t line, int column, const char* level,
            const std::string& text) {
  val m = val::object();
  m.set("editor", editor);
  m.set("line", static_cast<double>(line));
  m.set("column", column);
  m.set("level", level);
  m.set("text", text);
  return m;
}

// The checker's findings as messages; `line_of` maps a line of the checked file to the line of
// the editor's text (the object file's lines are the program source's records).
template <class LineOf>
void add_findings(val& messages, const findings& found, LineOf line_of) {
  for (const finding& f : found) {
    const finding_level level = level_in_force(f.rule);
    if (level == finding_level::off) continue;
    const char* editor = f.file == object_name ? "program" : "microcode";
    messages.call<void>("push", message(editor, line_of(f.file, f.line), 0, level_name(level),
                                        f.message + " [" + std::string(rule_name(f.rule)) + "]"));
  }
}

// The machine that the page shows: a debugging session over the page's two files. The console
// text is every line the run has printed since the load.
class PageMachine {
 public:
  PageMachine() : isa_(*load_instruction_set("", "mpsim")), session_("", out_, isa_) {
    session_.restart = "Reset (r)";
  }

  // Assembles and checks the page's two texts (sources or the machine's own files) and returns
  // {ok, mpgm, obj, messages, instructionLines}: the files the machine would read (ok: no
  // source had an error), each message with its editor, line and column (0: none), level and
  // text, and the program editor's line of each instruction as {address, line}.
  val build(const std::string& micro, bool micro_is_source, const std::string& program,
            bool program_is_source) {
    val messages = val::array();
    checked_microprogram checked;
    const built_file mpgm = build_microcode(micro, micro_is_source, checked, messages);
    // A source program's mnemonics are the microcode's: with errors there, they are unknown.
    const bool checkable = mpgm.ok || !program_is_source;
    if (!checkable) {
      messages.call<void>("push", message("program", 0, 0, "note",
                                          "the program is not checked: the microcode has errors, "
                                          "so its instructions are not known"));
    }
    val lines = val::array();
    const built_file obj = checkable
                               ? build_program(program, program_is_source, checked, messages, lines)
                               : built_file{"", false};
    val result = val::object();
    result.set("ok", mpgm.ok && obj.ok);
    result.set("mpgm", mpgm.text);
    result.set("obj", obj.text);
    result.set("messages", messages);
    result.set("instructionLines", lines);
    return result;
  }

  // A control store file as microcode source that assembles back to the same rows; null when
  // the file cannot be read as one.
  val disassemble(const std::string& mpgm) {
    write_file(disassembly_name, mpgm);
    static Machine m;
    m = Machine{};
    TextFile file(disassembly_name);
    if (readmpgm(m, file)) return val::null();
    return val(disassemble_control_store(m, "mpgm.txt"));
  }

  // Loads the two files and starts over: null, or the errors that stop the load (a warning
  // comes with a run that goes on, in warnings()).
  val load(const std::string& mpgm, const std::string& obj) {
    // The source's labels name the rows where the store is the one it built.
    labels_ = mpgm == built_.first ? built_.second : row_labels{};
    write_file(control_store_name, mpgm);
    write_file(object_name, obj);
    console_.clear();
    counted_ = newlines_ = 0;
    warnings_ = val::array();
    const LoadResult loaded = session_.load();
    out_.flush();
    loaded_ = !loaded.error;
    if (loaded.warning) warnings_.call<void>("push", describe(*loaded.warning));
    if (!loaded.error) return val::null();
    val errors = val::array();
    errors.call<void>("push", describe(*loaded.error));
    return errors;
  }
  val warnings() const { return warnings_; }
  bool loaded() const { return loaded_; }

  // The cases of a test file on the loaded microcode, as mpsim-test runs them, their programs
  // in the page's instruction set: {errors, summary, cases}, the test file's errors as
  // "NAME:LINE: message", mpsim-test's counts line, and each case's line, name, outcome and
  // what did not match. A hidden case gives only its outcome: its details are the teacher's.
  val run_tests(const std::string& name, const std::string& text) {
    val out = val::object();
    val errors = val::array(), cases = val::array();
    Diagnostics d;
    test_file file = parse_test_file(Source(name, text), d);
    if (!d.has_errors()) prepare_cases(file, isa_, d);
    for (const Diagnostic& m : d.all()) {
      if (m.level == finding_level::error)
        errors.call<void>("push", name + ":" + std::to_string(m.line) + ": " + m.message);
    }
    out.set("errors", errors);
    out.set("cases", cases);
    out.set("summary", std::string());
    if (d.has_errors() || !loaded_) return out;
    test_grid grid;
    microprogram_under_test& micro = grid.microprograms.emplace_back();
    micro.name = "the page's microcode";
    static Machine decoding;
    std::memcpy(decoding.ms, session_.machine().ms, sizeof decoding.ms);
    std::memcpy(micro.ms, decoding.ms, sizeof micro.ms);
    micro.store = decode_control_store(decoding);
    grid.results.emplace_back();
    for (const test_case& c : file.cases) {
      grid.cases.push_back({&file, &c});
      grid.results[0].push_back(run_case(micro, c));
    }
    for (std::size_t k = 0; k < file.cases.size(); ++k) {
      const test_case& c = file.cases[k];
      const case_result& r = grid.results[0][k];
      val v = val::object();
      v.set("line", c.hidden ? 0 : c.line);
      v.set("name", c.hidden ? std::string("a hidden case") : c.name);
      v.set("outcome", std::string(outcome_name(outcome_of(c, r))));
      val details = val::array();
      if (!c.hidden && !r.passed && !r.skipped) {
        if (r.error) details.call<void>("push", *r.error);
        for (const mismatch& x : r.mismatches) details.call<void>("push", x.text());
        details.call<void>("push", r.ending);
      }
      v.set("details", details);
      cases.call<void>("push", v);
    }
    out.set("summary", counts_line(grid));
    return out;
  }
  // After sources that did not build: nothing runs until they do.
  void unload() { loaded_ = false; }

  // Each runs on and returns the line that says why it stopped, as mpsim-debug says it.
  std::string step(double n) {
    if (auto no = refusal()) return *no;
    return session_.step(count(n));
  }
  // To the end of the next `n` instructions, or a breakpoint; a microprogram that never comes
  // back to row 0 must not hold the page, so it stops after next_limit microsteps.
  std::string next(double n) {
    if (auto no = refusal()) return *no;
    session_.command_limit = next_limit;
    std::string said = session_.next(count(n));
    session_.command_limit = UINT64_MAX;
    return said;
  }
  std::string back(double n) {
    if (!loaded_) return "nothing is loaded";
    const std::int64_t from = session_.machine().clock;
    std::string said = session_.back(count(n));
    forget_output_after(from);
    return said;
  }
  // Runs at most `budget` microsteps, to a breakpoint or to the end of the run, in pieces so
  // that a trace line every clock takes the console little past its room (two lines a
  // microstep at most: a print and a trace line).
  std::string run(double budget) {
    std::uint64_t left = count(budget);
    std::string said;
    while (left > 0) {
      if (auto no = refusal()) return *no;
      const std::int64_t from = session_.machine().clock;
      session_.command_limit = std::min<std::uint64_t>(left, 1 << 16);
      said = session_.go_on();
      session_.command_limit = UINT64_MAX;
      left -= std::min(left, static_cast<std::uint64_t>(session_.machine().clock - from));
      if (session_.last_stop() != Session::stop_reason::done) break;
    }
    return said;
  }
  bool ended() const { return session_.ended(); }
  // Why the last step, next or run stopped: "done" when the machine can go on as asked, else
  // "breakpoint", "ended" or "refused" (nothing loaded, the console full).
  std::string stop_reason() const {
    if (refused_) return "refused";
    switch (session_.last_stop()) {
      case Session::stop_reason::done: return "done";
      case Session::stop_reason::breakpoint: return "breakpoint";
      case Session::stop_reason::watch: return "watch";
      case Session::stop_reason::ended: return "ended";
      case Session::stop_reason::interrupted: return "interrupted";
    }
    return "";
  }
  std::string console() const { return console_; }
  // The last `lines` lines of the console and the number of lines before them: what the page
  // shows, so that a long run's output never fills the page. The lines are counted as the
  // console grows, so a call costs what it returns.
  val console_tail(double lines) {
    newlines_ += static_cast<std::size_t>(
        std::count(console_.begin() + static_cast<std::ptrdiff_t>(counted_), console_.end(), '\n'));
    counted_ = console_.size();
    const std::size_t want = static_cast<std::size_t>(std::max(lines, 1.0));
    // Back over `want` line ends; the text's own last one ends the last line.
    std::size_t start = console_.size();
    for (std::size_t n = 0; start > 0 && n < want; ++n) {
      const std::size_t nl = start >= 2 ? console_.rfind('\n', start - 2) : std::string::npos;
      start = nl == std::string::npos ? 0 : nl + 1;
    }
    const std::size_t in_tail = static_cast<std::size_t>(
        std::count(console_.begin() + static_cast<std::ptrdiff_t>(start), console_.end(), '\n'));
    val tail = val::object();
    tail.set("text", console_.substr(start));
    tail.set("earlier", static_cast<double>(newlines_ - in_tail));
    return tail;
  }

  // A breakpoint before a row: set when there is none, removed when there is one.
  bool toggle_breakpoint(int row) {
    if (row < 0 || row >= control_store_rows) return false;
    for (const Session::breakpoint& b : session_.breakpoints()) {
      if (b.kind == Session::breakpoint::row && b.value == row) {
        session_.remove(b.id);
        return false;
      }
    }
    session_.add_breakpoint(Session::breakpoint::row, row, "row " + std::to_string(row));
    return true;
  }
  // The rows with a breakpoint, however it was set (a click, or "break row N").
  val breakpoint_rows() const {
    val rows = val::array();
    for (const Session::breakpoint& b : session_.breakpoints()) {
      if (b.kind == Session::breakpoint::row) rows.call<void>("push", b.value);
    }
    return rows;
  }

  // One line of the debugger's commands ("set R1 = 5", "break pc 4", "break op ADD", "x 10
  // 4" ...) and what the debugger says to it; what a run prints goes to the console.
  std::string command(const std::string& line) {
    if (!loaded_) return "nothing is loaded";
    std::string said;
    Console reply(&said);
    Commands commands(session_, reply, nullptr);
    if (!commands.execute(line)) said = "the page has no quit: close it, or Reset (r)";
    reply.flush();
    out_.flush();
    while (!said.empty() && said.back() == '\n') said.pop_back();
    return said;
  }

  // Row `row` (or a trap state) in words, as the debugger's explain says it now.
  std::string explain_row(int row) {
    if (!loaded_ || row < 0 || row > undefined_op_state) return "";
    return explain(session_, static_cast<word>(row));
  }

  // The positions that do an action (by its name in the row model), one a line: "position 3,
  // Mar <- bus: the memory address register is loaded from the bus".
  static std::string positions_doing(const std::string& name) {
    std::string text;
    for (const position& p : positions) {
      if (action_name(p.does) != name && action_name(p.also) != name) continue;
      text += (text.empty() ? "" : "\n") + std::string("position ") + std::to_string(p.number) +
              ", " + std::string(p.name) + ": " + std::string(p.meaning);
    }
    return text;
  }

  // Each position's name and meaning, "position 5, bus <- R[rx]: ...", by number.
  static val position_names() {
    val names = val::array();
    for (const position& p : positions) {
      names.call<void>("push", "position " + std::to_string(p.number) + ", " + std::string(p.name) +
                                   ": " + std::string(p.meaning));
    }
    return names;
  }

  // The 36 characters of a control store row as it is held; "" past the rows (the traps).
  std::string row_bits(int row) {
    if (row < 0 || row >= control_store_rows) return "";
    return std::string(session_.machine().ms[row], mpsim::row_positions);
  }

  // The address of the instruction under way, -1 when not known.
  int instruction_address() {
    if (!loaded_) return -1;
    const int at = session_.instruction_under_way();
    return at < 0 ? -1 : at & (memory_words - 1);
  }

  // Every memory word as an instruction, in the set's mnemonics where one matches.
  val memory_instructions() const {
    val texts = val::array();
    for (int a = 0; a < memory_words; ++a)
      texts.call<void>("push", session_.instruction_text(session_.machine().M[a]));
    return texts;
  }

  // Every register, latch, flag and counter, the fields of Ir and the row the last microstep
  // ran; R and M are views of the machine's own arrays, which the page copies.
  val state() {
    const Machine& m = session_.machine();
    val s = val::object();
    for (const named_place& p : named_places) s.set(std::string(p.text), state_name{p.kind}.of(m));
    s.set("clock", static_cast<double>(m.clock));
    s.set("ninst", static_cast<double>(m.ninst));
    val fields = val::object();
    const std::pair<const char*, word> ir_fields[] = {
        {"op", IRop(m.Ir)}, {"r", IRr(m.Ir)},   {"ads", IRads(m.Ir)}, {"xop", IRxop(m.Ir)},
        {"r1", IRr1(m.Ir)}, {"r2", IRr2(m.Ir)}, {"low", IRlow(m.Ir)},
    };
    for (const auto& [name, value] : ir_fields) fields.set(name, value);
    s.set("fields", fields);
    // Whether the condition that the r field names holds for the flags as they are now.
    s.set("conditionHolds", testCc(m.Z, m.S, IRr(m.Ir)) == 1);
    s.set("instruction", session_.instruction_text(m.Ir));
    s.set("lastRow", session_.last_microaddress());
    s.set("ended", session_.ended());
    // Last: any allocation after them may grow the module's memory, which detaches views.
    s.set("R", val(emscripten::typed_memory_view(register_count, m.R)));
    s.set("M", val(emscripten::typed_memory_view(memory_words, m.M)));
    return s;
  }

  // What a row does, from the row model: its actions in the order of the clock, each with the
  // position that decides it, then how the next microaddress is chosen and by which position.
  // Past the store (a trap state, or no microstep yet): no actions.
  val row_model_of(int row) {
    val r = val::object();
    val actions = val::array();
    if (row < 0 || row >= control_store_rows) {
      r.set("actions", actions);
      r.set("next", std::string(action_name(action::next_step)));
      r.set("nextPosition", std::string());
      return r;
    }
    const row_model model = model_of(session_.machine().ms[row]);
    for (int i = 0; i < model.count; ++i) {
      val a = val::object();
      a.set("action", std::string(action_name(model.actions[i])));
      a.set("position", std::string(positions[model.position_of(model.actions[i])].name));
      actions.call<void>("push", a);
    }
    r.set("actions", actions);
    r.set("next", std::string(action_name(model.next)));
    r.set("nextPosition",
          model.next_position >= 0 ? std::string(positions[model.next_position].name) : "");
    return r;
  }

  // The control store as microcode, a row a line.
  std::string rows() {
    return disassemble_control_store(session_.machine(), control_store_name, labels_);
  }

 private:
  struct built_file {
    std::string text;
    bool ok;  // false after an error in a source; the machine's own files go as they are
  };

  // The control store file of the microcode editor's text, and the checker's findings; a
  // source's instructions become the page's instruction set.
  built_file build_microcode(const std::string& text, bool is_source, checked_microprogram& checked,
                             val& messages) {
    findings found;
    built_file out{text, true};
    isa_ = *load_instruction_set("", "mpsim");
    if (is_source) {
      write_file(microcode_file, text);
      const Source source(microcode_file, text);
      checked = check_microcode_source(source, true, found);
      Diagnostics reported;  // by the checker already
      const microprogram assembled = assemble_microcode(source, reported);
      out = {control_store_file(assembled), !reported.has_errors()};
      built_ = {out.text, row_labels{}};
      for (const source_row& r : assembled.rows) {
        if (r.row < 0) continue;
        for (const label& l : r.labels) built_.second[r.row].push_back(l.name);
      }
      if (!assembled.instructions.empty()) {
        if (auto set = instruction_set_of(source, reported)) isa_ = *set;
      }
    } else {
      write_file(control_store_name, text);
      checked = check_control_store(Source(control_store_name, text), true, found);
    }
    add_findings(messages, found, [](const std::string&, std::int64_t line) { return line; });
    return out;
  }

  // The object program of the program editor's text: the assembler's messages, then the
  // checker's findings at the source lines of their records.
  built_file build_program(const std::string& text, bool is_source,
                           const checked_microprogram& checked, val& messages, val& lines) {
    built_file out{text, true};
    assembled_program assembled;
    if (is_source) {
      Diagnostics d;
      assembled = assemble_program(Source(program_file, text), isa_, d);
      for (const Diagnostic& m : d.all()) {
        messages.call<void>("push",
                            message("program", m.line, m.column, level_name(m.level), m.message));
      }
      if (d.has_errors()) return {"", false};
      const bool stores =
          std::any_of(assembled.records.begin(), assembled.records.end(),
                      [](const object_record& r) { return r.tag == 'i' || r.tag == 'w'; });
      if (!stores) {
        messages.call<void>("push", message("program", 0, 0, "warning",
                                            "the program stores nothing: the machine runs "
                                            "memory's zeros, LOAD R0, 0 again and again"));
      }
      out.text = object_program_file(assembled);
    }
    write_file(object_name, out.text);
    // A line of the object file, as a line of the editor's text (a source's records are the
    // object file's lines).
    auto line_of = [&](const std::string& file, std::int64_t line) {
      if (!is_source || file != object_name) return line;
      const bool in_records =
          line > 0 && line <= static_cast<std::int64_t>(assembled.records.size());
      return in_records ? static_cast<std::int64_t>(assembled.records[line - 1].line) : 0;
    };
    findings found;
    check_object_program(Source(object_name, out.text), &checked, found);
    add_findings(messages, found, line_of);
    // Where the loader puts each instruction record.
    static Machine scratch;
    scratch = Machine{};
    TextFile file(object_name);
    object_program_trace trace;
    fill_memory(scratch, file, &trace);
    for (const tag_word_read& t : trace.words) {
      if (!t.instruction) continue;
      val at = val::object();
      at.set("address", t.address);
      at.set("line", static_cast<double>(line_of(object_name, t.line)));
      lines.call<void>("push", at);
    }
    return out;
  }

  // The console keeps this much; a run that fills it stops, as a browser tab would run out of
  // memory long before an endless trace ends.
  static constexpr std::size_t console_room = 16 << 20;
  static constexpr std::uint64_t next_limit = 1 << 26;  // a fraction of a second

  // Why the machine will not go on, if it will not; kept for stop_reason.
  std::optional<std::string> refusal() {
    refused_ = true;
    if (!loaded_) return "nothing is loaded";
    if (console_.size() >= console_room) {
      return "the console is full (" + std::to_string(console_.size()) +
             " characters): reset to start again";
    }
    refused_ = false;
    return std::nullopt;
  }

  // A count from the page's numbers: NaN and negatives are none, fractions are cut.
  static std::uint64_t count(double n) {
    return !(n >= 0) ? 0 : n >= 1e18 ? UINT64_MAX : static_cast<std::uint64_t>(n);
  }

  // After going back: what the run printed after this microstep goes from the console, found
  // by running a copy of the machine forward to where it was.
  void forget_output_after(std::int64_t until) {
    static Machine copy;
    copy = session_.machine();
    std::string printed;
    Console again(&printed);
    mpsim::run(copy, session_.store(), again, static_cast<std::uint64_t>(until - copy.clock));
    again.flush();
    console_.resize(console_.size() - std::min(console_.size(), printed.size()));
    counted_ = newlines_ = 0;  // counted again from the start
  }

  std::string console_;
  std::size_t counted_ = 0, newlines_ = 0;  // console_tail's count of lines so far
  Console out_{&console_};
  instruction_set isa_;
  std::pair<std::string, row_labels> built_;  // the last store built from a source, its labels
  row_labels labels_;                         // the labels of the loaded store's rows
  Session session_;
  bool loaded_ = false;
  bool refused_ = false;  // the last command did not run
  val warnings_ = val::array();
};

}  // namespace

EMSCRIPTEN_BINDINGS(mpsim) {
  emscripten::class_<PageMachine>("PageMachine")
      .constructor<>()
      .function("build", &PageMachine::build)
      .function("unload", &PageMachine::unload)
      .function("disassemble", &PageMachine::disassemble)
      .function("load", &PageMachine::load)
      .function("warnings", &PageMachine::warnings)
      .function("loaded", &PageMachine::loaded)
      .function("runTests", &PageMachine::run_tests)
      .function("step", &PageMachine::step)
      .function("next", &PageMachine::next)
      .function("back", &PageMachine::back)
      .function("run", &PageMachine::run)
      .function("ended", &PageMachine::ended)
      .function("stopReason", &PageMachine::stop_reason)
      .function("console", &PageMachine::console)
      .function("consoleTail", &PageMachine::console_tail)
      .function("toggleBreakpoint", &PageMachine::toggle_breakpoint)
      .function("breakpointRows", &PageMachine::breakpoint_rows)
      .function("command", &PageMachine::command)
      .function("explain", &PageMachine::explain_row)
      .class_function("positionsDoing", &PageMachine::positions_doing)
      .class_function("positionNames", &PageMachine::position_names)
      .function("rowPositions", &PageMachine::row_bits)
      .function("instructionAddress", &PageMachine::instruction_address)
      .function("memoryInstructions", &PageMachine::memory_instructions)
      .function("state", &PageMachine::state)
      .function("rowModel", &PageMachine::row_model_of)
      .function("rows", &PageMachine::rows);
}
