// What the user guide and the README show as output is what the programs print.
#include "end_to_end/harness.hpp"

namespace mpsim::end_to_end {
namespace {

const fs::path source = MPSIM_SOURCE_DIR;

// The contents of the fenced code blocks of a Markdown file.
std::vector<std::string> code_blocks(const fs::path& file) {
  // Lines between one fence and the next are collected. The fence lines themselves stay out, and a
  // block still open at the end of the file is dropped.
  std::vector<std::string> blocks;
  std::istringstream in(read_file(file));
  std::string line, block;
  bool inside = false;
  while (std::getline(in, line)) {
    // Only the first three characters are checked, so a fence with a language name after it opens
    // a block as well as a bare one. An indented fence counts as ordinary text.
    if (line.rfind("```", 0) == 0) {
      if (inside) blocks.push_back(block);
      inside = !inside;
      block.clear();
    } else if (inside) {
      // getline takes the newline off. It goes back on because blocks are compared byte for byte
      // with program output.
      block += line + "\n";
    }
  }
  return blocks;
}

// The block that begins with `first_line`.
std::string block_starting(const fs::path& file, const std::string& first_line) {
  // The prefix may span several lines, and the first match in file order wins. It must be long
  // enough to single out one block: the guide has several that begin with "load program, last
  // address 2".
  for (const std::string& b : code_blocks(file)) {
    if (b.rfind(first_line, 0) == 0) return b;
  }
  // This records the failure without leaving the test, so the caller goes on with an empty block
  // and may report further mismatches.
  ADD_FAILURE() << "no block of " << file << " begins with " << first_line;
  return "";
}

// The last n lines of a text that ends with a newline, or the whole text when it has no more than
// n lines.
std::string last_lines(const std::string& text, int n) {
  std::size_t at = text.size();
  // The first turn finds the final newline, and each later turn goes one line further back, hence
  // n + 1 turns. For "a\nb\nc\n" and n = 1, `at` goes 6, 5, 3, and the result is "c\n". The test
  // for at > 0 keeps at - 1 from wrapping round.
  for (int i = 0; i <= n && at != std::string::npos && at > 0; ++i) at = text.rfind('\n', at - 1);
  return at == std::string::npos ? text : text.substr(at + 1);
}

class Docs : public EndToEnd {
 public:
  // A transcript: "$ PROGRAM ARGS..." lines, each followed by what the program prints on
  // stdout and stderr, run one after the other in a directory holding the files of `example`.
  void check_transcript(const std::string& block, const char* example) {
    // The example is copied in again at each call, but files that earlier commands wrote under
    // other names stay. A later transcript in the same test can build on them.
    for (const auto& entry : fs::directory_iterator(source / "examples" / example)) {
      put(entry.path().filename().string(), read_file(entry.path()));
    }
    std::istringstream in(block);
    std::string line, command, expected;
    // Runs the pending command once its expected output is complete, which is known only when the
    // next "$ " line or the end of the block is reached.
    auto finish = [&] {
      if (command.empty()) return;
      // Words are split at white space alone: quotes, redirections and other shell syntax in a
      // transcript are not interpreted.
      std::istringstream words(command);
      std::string program, word;
      words >> program;
      std::vector<std::string> args;
      while (words >> word) args.push_back(word);
      // A name not listed here runs mpsim itself, so a transcript that uses another tool needs its
      // own line.
      const char* binary = program == "mpsim-asm"     ? MPSIM_ASM_BINARY
                           : program == "mpsim-debug" ? MPSIM_DEBUG_BINARY
                           : program == "mpsim-test"  ? MPSIM_TEST_BINARY
                           : program == "mpsim-check" ? MPSIM_CHECK_BINARY
                                                      : MPSIM_BINARY;
      // Stdout comes first and stderr after it, whatever order a terminal would show, and the
      // document must follow that. The exit status is not compared, so a command that reports an
      // error can be shown too.
      Result r = run(args, binary);
      EXPECT_EQ(r.out + r.err, expected) << "$ " << command;
      expected.clear();
    };
    while (std::getline(in, line)) {
      if (line.rfind("$ ", 0) == 0) {
        // The previous command must run before its text and its expected output are replaced.
        finish();
        command = line.substr(2);
      } else {
        expected += line + "\n";
      }
    }
    // No "$ " line follows the last command, so it is still pending here.
    finish();
  }

  // Only the control store and the object file are copied, replacing those of the example run
  // before in the same test.
  Result run_example(const char* name, std::vector<std::string> args = {},
                     const char* binary = MPSIM_BINARY) {
    for (const char* file : {"mpgm.txt", "in.obj"}) {
      put(file, read_file(source / "examples" / name / file));
    }
    return run(std::move(args), binary);
  }
};

TEST_F(Docs, TheGuideShowsRealOutput) {
  const fs::path guide = source / "docs" / "guide.md";
  std::string countdown = block_starting(guide, "load program, last address 6\n");
  // The guide shows just the beginning of this output, so a prefix is enough; the next two blocks
  // must match in full.
  EXPECT_EQ(run_example("countdown").out.rfind(countdown, 0), 0u);
  EXPECT_EQ(block_starting(guide, "load program, last address 2\n0\n"), run_example("first").out);
  EXPECT_EQ(block_starting(guide, "load program, last address 2\nmpc 0"),
            run_example("first", {"--microsteps"}, MPSIM_DEBUG_BINARY).out);
  // The block's first line is the shell command, which is cut off. The rest must equal the last
  // three lines of the run.
  std::string timing = block_starting(guide, "$ cd examples/multiply");
  EXPECT_EQ(timing.substr(timing.find('\n') + 1),
            last_lines(run_example("multiply", {"--timing"}, MPSIM_DEBUG_BINARY).out, 3));

  // The control store is still the one of the multiply example, so the only thing wrong is the
  // object file: first a bad value, then no file at all. One block shows both messages, hence the
  // search in it.
  put("in.obj", "w 1\nw x\n");
  std::string errors = block_starting(guide, "$ mpsim\n");
  EXPECT_NE(errors.find(run().err), std::string::npos);
  fs::remove(dir_ / "in.obj");
  EXPECT_NE(errors.find(run().err), std::string::npos);
}

TEST_F(Docs, TheTutorialShowsRealOutput) {
  const fs::path guide = source / "docs" / "guide.md";
  const fs::path tutorial = source / "examples" / "tutorial";
  EXPECT_EQ(block_starting(guide, "# The fetch, a load of a number"),
            read_file(tutorial / "double.mc"));
  // The order of these transcripts matters: the first assembles double.mc into the mpgm.txt that a
  // later one disassembles.
  check_transcript(block_starting(guide, "$ mpsim-asm --listing double.mc\n"), "tutorial");
  check_transcript(block_starting(guide, "$ mpsim-asm mistake.mc"), "tutorial");
  // The mistake wrote nothing: mpgm.txt is still the one assembled from double.mc.
  check_transcript(block_starting(guide, "$ mpsim-asm -d mpgm.txt\n"), "tutorial");
  EXPECT_EQ(block_starting(guide, "# Uses the tutorial's new instruction"),
            read_file(tutorial / "prog.s"));
  check_transcript(block_starting(guide, "$ mpsim-asm prog.s -o in.obj\n"), "tutorial");
  // The program that shows the language assembles.
  put("isa.mc", read_file(source / "examples" / "isa" / "isa.mc"));
  put("show.s", block_starting(guide, "# comment\n        .isa"));
  Result shown = run({"show.s"}, MPSIM_ASM_BINARY);
  EXPECT_EQ(shown.err, "");
  EXPECT_EQ(shown.status, 0);
}

TEST_F(Docs, TheTestingSectionShowsRealOutput) {
  const fs::path guide = source / "docs" / "guide.md";
  // The test file is itself a block of the guide, saved under the name that the command in the
  // next block uses.
  put("inc.t", block_starting(guide, "# Tests of INC"));
  check_transcript(block_starting(guide, "$ mpsim-test inc.t\n"), "isa");
}

TEST_F(Docs, TheDebuggingWalkThroughShowsRealOutput) {
  const fs::path guide = source / "docs" / "guide.md";
  for (const auto& entry : fs::directory_iterator(source / "examples" / "tutorial")) {
    put(entry.path().filename().string(), read_file(entry.path()));
  }
  // The session below makes sense only with the control store built from buggy.mc, so a failure
  // here ends the test.
  ASSERT_EQ(run({"buggy.mc", "-o", "mpgm.txt"}, MPSIM_ASM_BINARY).status, 0);
  // The guide keeps the typed commands and the debugger's answers in two blocks: one becomes
  // standard input, the other the expected output.
  input(block_starting(guide, "break op DOUBLE\n"));
  Result r = run({"-i", "--source", "buggy.mc"}, MPSIM_DEBUG_BINARY);
  EXPECT_EQ(r.out, block_starting(guide, "load program, last address 4\nbreakpoint 1"));
}

// Every row of the card's table is a row of the bundled set's listing: its source and positions.
TEST_F(Docs, TheReferenceCardShowsTheSource) {
  Result listed =
      run({(source / "examples" / "isa" / "isa.mc").string(), "--listing"}, MPSIM_ASM_BINARY);
  ASSERT_EQ(listed.status, 0);
  const std::string card = read_file(source / "docs" / "isa.md");
  std::istringstream in(listed.out);
  std::string line;
  std::getline(in, line);  // the heading
  int rows = 0;
  while (std::getline(in, line)) {
    // The row number and the positions are read from the first 30 columns; the source text comes
    // after them. Positions are joined with single spaces, as the card writes them.
    std::istringstream fields(line.substr(0, 30));
    std::string row, position, positions;
    fields >> row;
    while (fields >> position) positions += (positions.empty() ? "" : " ") + position;
    std::string text = line.substr(30);
    text = text.substr(text.find_first_not_of(" 0123456789"));
    EXPECT_NE(card.find("| " + row + " | `" + text + "` | " + positions + " |\n"),
              std::string::npos)
        << line;
    ++rows;
  }
  // The exact count also catches a listing that came out empty, for which the loop would check
  // nothing.
  EXPECT_EQ(rows, 34);
  // ... and every instruction's source form, as isa.mc declares it.
  std::istringstream isa(read_file(source / "examples" / "isa" / "isa.mc"));
  int forms = 0;
  while (std::getline(isa, line)) {
    if (line.rfind(".instruction ", 0) != 0) continue;
    // 13 is the length of ".instruction " with its space. The form is what stands before the word
    // op or xop: "NAME a, b op 2" gives "NAME a, b".
    std::istringstream words(line.substr(13));
    std::string word, form;
    while (words >> word && word != "op" && word != "xop") form += (form.empty() ? "" : " ") + word;
    EXPECT_NE(card.find("| " + form + " | `i "), std::string::npos) << form;
    ++forms;
  }
  EXPECT_EQ(forms, 14);
}

TEST_F(Docs, TheCheckerSectionShowsRealOutput) {
  const fs::path guide = source / "docs" / "guide.md";
  check_transcript(block_starting(guide, "$ mpsim-check\n"), "undefined");
  check_transcript(block_starting(guide, "$ mpsim-check double.mc"), "tutorial");
  check_transcript(block_starting(guide, "$ mpsim-check buggy.mc"), "tutorial");
}

TEST_F(Docs, TheExtendingSectionShowsRealOutput) {
  const fs::path guide = source / "docs" / "guide.md";
  check_transcript(block_starting(guide, "$ mpsim-check --summary isa.mc"), "isa");
  check_transcript(block_starting(guide, "$ mpsim-check --summary swap.mc"), "extend");
}

TEST_F(Docs, TheReadmeShowsRealOutput) {
  const fs::path readme = source / "README.md";
  EXPECT_EQ(block_starting(readme, "load program, last address 2\n"), run_example("first").out);
  // This block holds two commands with their output. It is taken apart by hand, as
  // check_transcript has no "cd".
  std::string session = block_starting(readme, "$ build/mpsim-debug --listing");
  std::string listing = session.substr(session.find('\n') + 1);
  listing = listing.substr(0, listing.find("$ "));
  Result listed = run_example("first", {"--listing"}, MPSIM_DEBUG_BINARY);
  // The README shows only the first rows of the listing, so the output is cut to the same length.
  EXPECT_EQ(listed.out.substr(0, listing.size()), listing);
  std::string traced = session.substr(session.find("\n", session.find("$ cd")) + 1);
  // These arguments are not read from the README: a change to the command there must be repeated
  // here.
  EXPECT_EQ(
      traced,
      run_example("first", {"--microsteps", "--timing", "--limit", "5"}, MPSIM_DEBUG_BINARY).out);
}

}  // namespace
}  // namespace mpsim::end_to_end
