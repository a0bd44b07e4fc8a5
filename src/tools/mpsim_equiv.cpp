// mpsim-equiv: proves, instruction by instruction, that a microprogram does what a reference
// does in every state, or shows a state where it does not.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/programs.hpp"
#include "equiv/prover.hpp"
#include "io/interrupt.hpp"
#include "io/output_file.hpp"
#include "microcode/assembler.hpp"
#include "report/csv.hpp"
#include "report/json_writer.hpp"
#include "testing/runner.hpp"
#include "tools/limit.hpp"

namespace {

using namespace mpsim;

// Compares students' microprograms with a reference and reports a verdict per instruction. main
// loads the files, shares the students out among threads that fill one result list each, and
// starts on the reports only when all threads have been joined. Every report is made from those
// lists: text or JSON on standard output, and on request a gradebook and a file of test cases.
// Interrupted proofs give no report. The status is 0 when all is equivalent, 1 when something
// differs or stays unknown, and 2 when a file could not be read or written or the command line was
// wrong.
constexpr const char* program = "mpsim-equiv";

int usage_error(const std::string& why) { return usage_error(equiv_command_line(), why); }

// "6 clocks", "5..7 clocks"
std::string clocks_text(const int (&range)[2]) {
  // A negative first value marks a run without an end, not a count.
  if (range[0] < 0) return "no end";
  return (range[0] == range[1] ? std::to_string(range[0])
                               : std::to_string(range[0]) + ".." + std::to_string(range[1])) +
         " clocks";
}

std::string verdict_line(const slot_result& r) {
  std::string line =
      r.slot() + (r.form.empty() ? "" : " " + r.form) + ": " + verdict_name(r.result);
  if (!r.note.empty()) line += " (" + r.note + ")";
  // Clocks are compared only between equivalent instructions; for the others the line ends with
  // the verdict and its note.
  if (r.result != verdict::equivalent) return line;
  const int(&a)[2] = r.reference_clocks;
  const int(&b)[2] = r.student_clocks;
  if (a[0] == b[0] && a[1] == b[1]) return line + ", " + clocks_text(a);
  // Both counts are fixed and, after the test above, different, so the difference is never 0. A
  // reference of {6, 6} and a student of {5, 5} give -1: "1 clock fewer than the reference (5
  // against 6)". Negative values are kept out, as a difference from "no end" would mean nothing;
  // they go to the last line.
  if (a[0] == a[1] && b[0] == b[1] && a[0] >= 0 && b[0] >= 0) {
    const int more = b[0] - a[0];
    return line + "; " + std::to_string(more > 0 ? more : -more) +
           (more == 1 || more == -1 ? " clock " : " clocks ") + (more > 0 ? "more" : "fewer") +
           " than the reference (" + std::to_string(b[0]) + " against " + std::to_string(a[0]) +
           ")";
  }
  return line + "; " + clocks_text(b) + " against the reference's " + clocks_text(a);
}

std::string text_of(const slot_result& r) {
  std::string out = verdict_line(r) + "\n";
  if (!r.example) return out;
  const counterexample& x = *r.example;
  char ir[16];
  // Unsigned, so that a negative word prints as its 32 bits: -1 is 0xffffffff.
  std::snprintf(ir, sizeof ir, "0x%x", static_cast<std::uint32_t>(x.ir));
  // The mask wraps the counter into memory, so memory_words + 3 shows as 3; this needs
  // memory_words to be a power of two. The JSON keeps the counter as it is.
  out += "  the instruction at " + std::to_string(x.pc & (memory_words - 1)) + ": " + ir + " " +
         x.instruction + "\n  from:";
  for (const auto& [name, value] : x.start) out += " " + name + " = " + std::to_string(value) + ",";
  // Turns the comma after the last value into the end of the line.
  out.back() = '\n';
  char line[160];
  std::snprintf(line, sizeof line, "  %-9s %-24s %s\n", "", "reference", "student");
  out += line;
  for (const counterexample::row& e : x.ends) {
    // The columns are padded to match the heading above, and a row longer than the buffer is cut,
    // not overrun.
    std::snprintf(line, sizeof line, "  %-9s %-24s %-24s%s", e.place.c_str(), e.reference.c_str(),
                  e.student.c_str(), e.differs ? " <- differs" : "");
    const std::string text = line;
    // Padding after the last column is trimmed; a row of nothing but spaces gives npos + 1, which
    // is 0, and so an empty line.
    out += text.substr(0, text.find_last_not_of(' ') + 1) + "\n";
  }
  return out;
}

std::string json_of(const slot_result& r, const std::string& student) {
  json_writer j;
  j.begin_object()
      .member("student", student)
      .member("slot", r.slot())
      .member("instruction", r.form)
      .member("verdict", verdict_name(r.result))
      .member("note", r.note);
  j.key("clocks").begin_object();
  for (const auto& [who, range] :
       {std::pair{"reference", &r.reference_clocks}, {"student", &r.student_clocks}}) {
    // Always two values, even when they are equal: a fixed 6 clocks is written as 6 and 6.
    j.key(who).begin_array().value((*range)[0]).value((*range)[1]).end_array();
  }
  j.end_object();
  if (r.example) {
    j.key("counterexample").begin_object();
    j.member("pc", r.example->pc)
        .member("ir", r.example->ir)
        .member("instruction", r.example->instruction);
    j.key("start").begin_object();
    for (const auto& [name, value] : r.example->start) j.member(name, value);
    j.end_object();
    j.key("ends").begin_array();
    for (const counterexample::row& e : r.example->ends) {
      j.begin_object()
          .member("place", e.place)
          .member("reference", e.reference)
          .member("student", e.student)
          .member("differs", e.differs)
          .end_object();
    }
    j.end_array().end_object();
    // Stands beside the counterexample object, not in it, and is present only when there is an
    // example.
    j.member("test", r.example->test);
  }
  j.end_object();
  return j.text() + "\n";
}

// A name as a string of a test file can hold it: the grammar has no escape for a double
// quote, and a string ends with its line.
std::string quotable(std::string s) {
  for (char& c : s) {
    // Unsigned, because the bytes of a UTF-8 letter may be negative as char and would then pass
    // for control characters. They stay as they are; a quote becomes an apostrophe, and a tab or
    // newline a question mark.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"') c = '\'';
    if (u < 32 || u == 127) c = '?';
  }
  return s;
}

// The reference as the emitted test file's isa line names it: relative to that file's folder,
// so that no absolute path of the teacher's goes into a file for students; nothing where it
// cannot be written as a string of the test file.
std::optional<std::string> isa_path_from(const std::string& tests, const std::string& reference) {
  const std::filesystem::path folder = std::filesystem::absolute(tests).parent_path();
  // Both paths are made absolute first, as a relative and an absolute path have no lexical
  // relation. Run in /w, tests "out/t.txt" and reference "ref/r.mc" give "../ref/r.mc".
  const std::string path =
      std::filesystem::absolute(reference).lexically_normal().lexically_relative(folder).string();
  // Empty means that no relative path exists. A path that quotable would change is refused and not
  // changed, since the changed one would name another file.
  if (path.empty() || quotable(path) != path) return std::nullopt;
  return path;
}

// The proofs as a gradebook: a row per student with its status, then a column per instruction
// of the reference's set (by mnemonic, else by slot) with its verdict.
std::string verdicts_csv(const std::vector<slot_result>& slots,
                         const std::vector<std::string>& students,
                         const std::vector<microprogram_under_test>& loaded,
                         const std::vector<std::vector<slot_result>>& results) {
  std::string out = "student,status";
  for (const slot_result& s : slots)
    out += "," + csv_cell(s.form.empty() ? s.slot() : s.form.substr(0, s.form.find(' ')));
  out += "\n";
  for (std::size_t k = 0; k < students.size(); ++k) {
    out += csv_cell(students[k]) + "," + standing_text(loaded[k].stands);
    // Cells are matched to the heading by position, so results[k] must be in the order of slots;
    // both come from the same instruction set. A student who could not be loaded has no results
    // and gets empty cells, which keeps the row's length.
    for (std::size_t i = 0; i < slots.size(); ++i)
      out += "," + (results[k].empty() ? std::string() : verdict_name(results[k][i].result));
    out += "\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // 0 means no -j: the number of threads then follows the hardware.
  unsigned jobs = 0;
  prover_options options;
  bool json = false;
  std::string tests, gradebook, stdin_kind;
  std::vector<given_option> given;
  std::vector<std::string> files;
  if (auto status = parse_command_line(equiv_command_line(), argc, argv, given, files))
    return *status;
  for (const given_option& g : given) {
    switch (g.key) {
      case equiv_options::bound: {
        const std::optional<int> n = count_in(g.value.c_str(), 1, 100000);
        if (!n) return usage_error("--bound takes a number of microsteps, 1..100000");
        options.bound = *n;
        break;
      }
      case equiv_options::strict: options.strict = true; break;
      case equiv_options::seconds: {
        const std::optional<int> n = count_in(g.value.c_str(), 1, 86400);
        if (!n) return usage_error("--seconds takes a number of seconds, 1..86400");
        options.seconds = *n;
        break;
      }
      case equiv_options::format: json = g.value == "json"; break;
      case equiv_options::emit_tests: tests = g.value; break;
      case equiv_options::csv: gradebook = g.value; break;
      case equiv_options::kind: stdin_kind = g.value; break;
      case equiv_options::jobs: {
        const std::optional<int> n = count_in(g.value.c_str(), 1, 1024);
        if (!n) return usage_error("-j takes a number of threads, 1..1024");
        jobs = static_cast<unsigned>(*n);
        break;
      }
    }
  }
  if (files.size() < 2) return usage_error("a reference and a microprogram to compare with it");
  const auto dashes = std::count(files.begin(), files.end(), "-");
  if (dashes > 1) return usage_error("standard input (-) can be read once");
  if (dashes == 1 && stdin_kind.empty())
    return usage_error("standard input (-) needs its kind: -x mc or store");
  // From here on a signal is noted and not fatal at once, so that the threads can stop and main
  // can clear the report files.
  catch_interrupts();
  const std::string reference_path = files[0];
  const std::vector<std::string> students(files.begin() + 1, files.end());
  // Tested before the proofs, which may take long, and relied on later, where the isa line uses
  // the path without asking again. Only a microcode source gets that line.
  if (!tests.empty() && is_microcode_source(reference_path) &&
      !isa_path_from(tests, reference_path)) {
    std::fprintf(stderr,
                 "%s: %s: a test file's isa line cannot name a path with a double quote or a "
                 "control character\n",
                 program, reference_path.c_str());
    return 2;
  }
  std::vector<std::string> inputs = students;
  inputs.push_back(reference_path);
  // Either report could destroy a submission or the reference, so both are compared with all
  // inputs before any work.
  for (const std::string* report : {&tests, &gradebook}) {
    if (const std::string* input = written_over(*report, inputs)) {
      std::fprintf(stderr, "%s: %s is the input %s: it would be written over\n", program,
                   report->c_str(), input->c_str());
      return 2;
    }
  }

  // Each is read as mpsim-test reads a microprogram; errors as the assembler gives them. A
  // submission that cannot be read is reported with its status, and the others are proved.
  auto load = [&](const std::string& path) {
    if (path != "-") return load_microprogram(path);
    std::string error;
    const std::optional<Source> in = read_source(path, error);
    if (in) return load_microprogram(*in, stdin_kind == "mc");
    // Built like a failed load, so that unreadable standard input is reported as any other
    // submission that failed.
    microprogram_under_test unread;
    unread.name = "<stdin>";
    unread.stands = stdin_kind == "mc" ? standing::does_not_assemble : standing::not_a_microprogram;
    unread.error = "<stdin>: " + error;
    return unread;
  };
  const microprogram_under_test reference = load(reference_path);
  std::vector<microprogram_under_test> loaded;
  for (const std::string& path : students) loaded.push_back(load(path));
  bool unreadable = false;
  auto tell = [&](const microprogram_under_test& m) {
    if (!m.error) return;
    std::fprintf(stderr, "%s: %s\n%s", program, m.error->c_str(), m.messages.c_str());
    unreadable = true;
  };
  tell(reference);
  // Nothing can be proved without the reference. A student's failure only sets the flag, which
  // decides the status at the very end.
  if (unreadable) return 2;
  for (const microprogram_under_test& m : loaded) tell(m);
  // The instructions to prove come from the same read of the reference as its rows.
  const std::optional<instruction_set> isa =
      reference.declared ? reference.declared : load_instruction_set("", program);
  if (!isa) return 2;

  // The students on the threads, each taking the next; a Z3 context to each proof.
  std::vector<std::vector<slot_result>> results(loaded.size());
  // The threads share only this counter and read-only input. Each index is handed out once and
  // results already has its full size, so each thread writes its own element and no lock is
  // needed.
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // The signal is looked at before an index is taken, so after an interrupt no further student
    // is begun.
    for (std::size_t k; interrupt_signal() == 0 && (k = next++) < loaded.size();) {
      if (!loaded[k].error)
        results[k] = prove_equivalence(reference.ms, loaded[k].ms, *isa, options);
    }
  };
  // Never more threads than students: 8 processors and 3 students make 3. hardware_concurrency may
  // return 0, which the outer max turns into 1.
  const unsigned threads =
      std::max(1u, std::min<unsigned>(jobs ? jobs : std::thread::hardware_concurrency(),
                                      static_cast<unsigned>(loaded.size())));
  std::vector<std::thread> pool;
  // Starts at 1 because the main thread works too.
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  // Comes after the joins, so no thread is still writing. The status follows the shell's custom:
  // SIGINT, 2, gives 130.
  if (const int signal = interrupt_signal()) {
    // An interrupted class makes no report: none would be complete.
    remove_output(tests);
    remove_output(gradebook);
    std::fprintf(stderr, "%s: interrupted by signal %d; no report written\n", program, signal);
    return 128 + signal;
  }

  std::string out, cases;
  // Indexed by the verdict's value, so the enum's order must stay equivalent, differs, unknown, as
  // the totals line reads them.
  int counts[3] = {};
  for (std::size_t k = 0; k < loaded.size(); ++k) {
    if (loaded.size() > 1 && !json) out += (k == 0 ? "" : "\n") + students[k] + ":\n";
    if (loaded[k].error) {
      const char* status = standing_text(loaded[k].stands);
      if (json) {
        json_writer j;
        j.begin_object().member("student", students[k]).member("status", status).end_object();
        out += j.text() + "\n";
      } else {
        out += std::string("not proved: ") + status + " (" + *loaded[k].error + ")\n";
      }
      continue;
    }
    for (const slot_result& r : results[k]) {
      ++counts[static_cast<int>(r.result)];
      out += json ? json_of(r, students[k]) : text_of(r);
      if (r.example) {
        std::string test = r.example->test;
        // With several students the name goes in after the case's opening quote, to tell their
        // cases apart: "ADD" becomes "a.mc: ADD". quotable keeps a quote in the name from ending
        // the string early.
        if (loaded.size() > 1) test.insert(test.find('"') + 1, quotable(students[k]) + ": ");
        cases += (cases.empty() ? "" : "\n") + test;
      }
    }
  }
  // The totals would not be JSON, so they are for text only.
  if (!json) {
    out += std::to_string(counts[0] + counts[1] + counts[2]) +
           " instructions: " + std::to_string(counts[0]) + " equivalent, " +
           std::to_string(counts[1]) + " differ, " + std::to_string(counts[2]) + " unknown\n";
  }
  // The cases need the reference's mnemonics only for their names; its set keeps mpsim-test
  // from comparing them with the bundled one.
  const std::string isa_line = is_microcode_source(reference_path) && !tests.empty()
                                   ? "isa \"" + *isa_path_from(tests, reference_path) + "\"\n"
                                   : "";
  std::string error;
  // The order is gradebook, standard output, test file; the first failure stops the rest, and
  // error keeps its reason.
  const bool gradebook_made =
      gradebook.empty() ||
      write_output(gradebook, verdicts_csv(slots_of(*isa), students, loaded, results), error);
  const bool written =
      gradebook_made && write_output("", out, error) &&
      (tests.empty() ||
       write_output(tests,
                    "# What the students' microprograms do otherwise than " +
                        quotable(std::filesystem::path(reference_path).filename().string()) +
                        ", as cases that pass on the reference.\n" + isa_line + cases,
                    error));
  if (!written) {
    // What this run could not make is not left from an earlier one.
    if (!gradebook_made) remove_output(gradebook);
    // The test file comes last, so whichever step failed, this run has not completed it. A
    // gradebook already written stays.
    remove_output(tests);
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 2;
  }
  // Comes before the verdicts, so one unreadable submission gives 2 even when others differ; the
  // reports on the rest are already written.
  if (unreadable) return 2;  // a submission could not be read
  // An unknown verdict counts as a failure, since nothing was proved.
  return counts[1] + counts[2] > 0 ? 1 : 0;
}
