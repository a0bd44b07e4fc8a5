// What the user guide and the README show as output is what the programs print.
#include "end_to_end/harness.hpp"

namespace mpsim::end_to_end {
namespace {

const fs::path source = MPSIM_SOURCE_DIR;

// The contents of the fenced code blocks of a Markdown file.
std::vector<std::string> code_blocks(const fs::path& file) {
  std::vector<std::string> blocks;
  std::istringstream in(read_file(file));
  std::string line, block;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      if (inside) blocks.push_back(block);
      inside = !inside;
      block.clear();
    } else if (inside) {
      block += line + "\n";
    }
  }
  return blocks;
}

// The block that begins with `first_line`.
std::string block_starting(const fs::path& file, const std::string& first_line) {
  for (const std::string& b : code_blocks(file)) {
    if (b.rfind(first_line, 0) == 0) return b;
  }
  ADD_FAILURE() << "no block of " << file << " begins with " << first_line;
  return "";
}

std::string last_lines(const std::string& text, int n) {
  std::size_t at = text.size();
  for (int i = 0; i <= n && at != std::string::npos && at > 0; ++i) at = text.rfind('\n', at - 1);
  return at == std::string::npos ? text : text.substr(at + 1);
}

class Docs : public EndToEnd {
 public:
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
  EXPECT_EQ(run_example("countdown").out.rfind(countdown, 0), 0u);
  EXPECT_EQ(block_starting(guide, "load program, last address 2\n0\n"), run_example("first").out);
  EXPECT_EQ(block_starting(guide, "load program, last address 2\nmpc 0"),
            run_example("first", {"--microsteps"}, MPSIM_DEBUG_BINARY).out);
  std::string timing = block_starting(guide, "$ cd examples/multiply");
  EXPECT_EQ(timing.substr(timing.find('\n') + 1),
            last_lines(run_example("multiply", {"--timing"}, MPSIM_DEBUG_BINARY).out, 3));

  put("in.obj", "w 1\nw x\n");
  std::string errors = block_starting(guide, "$ mpsim\n");
  EXPECT_NE(errors.find(run().err), std::string::npos);
  fs::remove(dir_ / "in.obj");
  EXPECT_NE(errors.find(run().err), std::string::npos);
}

TEST_F(Docs, TheReadmeShowsRealOutput) {
  const fs::path readme = source / "README.md";
  EXPECT_EQ(block_starting(readme, "load program, last address 2\n"), run_example("first").out);
  std::string session = block_starting(readme, "$ build/mpsim-debug --listing");
  std::string listing = session.substr(session.find('\n') + 1);
  listing = listing.substr(0, listing.find("$ "));
  Result listed = run_example("first", {"--listing"}, MPSIM_DEBUG_BINARY);
  EXPECT_EQ(listed.out.substr(0, listing.size()), listing);
  std::string traced = session.substr(session.find("\n", session.find("$ cd")) + 1);
  EXPECT_EQ(
      traced,
      run_example("first", {"--microsteps", "--timing", "--limit", "5"}, MPSIM_DEBUG_BINARY).out);
}

}  // namespace
}  // namespace mpsim::end_to_end
