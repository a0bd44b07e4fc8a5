// Every option that writes a file, at every kind of path a user points it at: a regular file is
// replaced whole and keeps its mode; a device, a FIFO or a symbolic link is written where it
// stands (a link through to its target) and stays what it was; a full device and a directory
// that cannot be written are errors that say so.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <optional>

#include "end_to_end/harness.hpp"

namespace mpsim::end_to_end {
namespace {

const fs::path isa = fs::path(MPSIM_SOURCE_DIR) / "examples" / "isa";

// One program and option that writes a file, given the path to write.
struct Writer {
  const char* what;
  const char* binary;
  std::vector<std::string> (*args)(const std::string& path);
};
const Writer writers[] = {
    {"mpsim-asm -o (microcode)", MPSIM_ASM_BINARY,
     [](const std::string& p) -> std::vector<std::string> {
       return {(isa / "isa.mc").string(), "-o", p};
     }},
    {"mpsim-asm --disassemble -o", MPSIM_ASM_BINARY,
     [](const std::string& p) -> std::vector<std::string> {
       return {"--disassemble", (isa / "mpgm.txt").string(), "-o", p};
     }},
    {"mpsim-test --coverage=lcov", MPSIM_TEST_BINARY,
     [](const std::string& p) -> std::vector<std::string> {
       return {"-m", (isa / "mpgm.txt").string(), (isa / "tests" / "branches.t").string(),
               "--coverage=lcov", p};
     }},
    {"mpsim-test --csv", MPSIM_TEST_BINARY,
     [](const std::string& p) -> std::vector<std::string> {
       return {"-m", (isa / "mpgm.txt").string(), (isa / "tests" / "branches.t").string(), "--csv",
               p};
     }},
};

// A FIFO opened for reading before the program writes it, so that neither side waits for the
// other (what is written fits the pipe's buffer); then what arrived, once the program is done.
class FifoReader {
 public:
  explicit FifoReader(const fs::path& fifo) : fd_(open(fifo.c_str(), O_RDONLY | O_NONBLOCK)) {}
  ~FifoReader() { close(fd_); }
  std::string take() {
    std::string got;
    char chunk[4096];
    for (ssize_t n; (n = read(fd_, chunk, sizeof chunk)) > 0;)
      got.append(chunk, static_cast<std::size_t>(n));
    return got;
  }

 private:
  int fd_;
};

class OutputFiles : public EndToEnd {
 protected:
  // What the writer writes to a fresh regular file: what every other kind of path must get.
  std::string expected(const Writer& w) {
    const std::string path = (dir_ / "fresh").string();
    Result r = run(w.args(path), w.binary);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = read_file(path);
    fs::remove(path);
    EXPECT_FALSE(text.empty());
    return text;
  }
};

TEST_F(OutputFiles, ARegularFileIsReplacedWholeAndKeepsItsMode) {
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.what);
    const std::string text = expected(w);
    const fs::path path = dir_ / "out";
    write_file(path, "old text\n");
    chmod(path.c_str(), 0640);
    EXPECT_EQ(run(w.args(path.string()), w.binary).status, 0);
    EXPECT_EQ(read_file(path), text);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

TEST_F(OutputFiles, ASymbolicLinkStaysALinkAndItsTargetIsWritten) {
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.what);
    const std::string text = expected(w);
    const fs::path target = dir_ / "target", link = dir_ / "link";
    write_file(target, "old text\n");
    fs::create_symlink(target, link);
    EXPECT_EQ(run(w.args(link.string()), w.binary).status, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(target), text);
    fs::remove(link);
    fs::remove(target);
  }
}

TEST_F(OutputFiles, AFifoIsWrittenAndStaysAFifo) {
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.what);
    const std::string text = expected(w);
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    FifoReader reader(fifo);
    EXPECT_EQ(run(w.args(fifo.string()), w.binary).status, 0);
    EXPECT_EQ(reader.take(), text);
    EXPECT_TRUE(fs::is_fifo(fifo));
    fs::remove(fifo);
  }
}

// The device of /dev/null (1, 3) made in the test's folder where the test may make one; where
// it may not, a FIFO with a reader that throws the text away stands in.
TEST_F(OutputFiles, ADeviceStaysADevice) {
  const fs::path device = dir_ / "null";
  const bool made = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (!made) {
    ASSERT_EQ(mkfifo(device.c_str(), 0666), 0);
  }
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.what);
    std::optional<FifoReader> reader;
    if (!made) reader.emplace(device);
    Result r = run(w.args(device.string()), w.binary);
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(made ? S_ISCHR(st.st_mode) : S_ISFIFO(st.st_mode));
  }
}

TEST_F(OutputFiles, AFullDeviceIsAnError) {
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.what);
    Result r = run(w.args("/dev/full"), w.binary);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("/dev/full: cannot write: No space left on device"), std::string::npos)
        << r.err;
  }
  struct stat st {};
  ASSERT_EQ(lstat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A disk that fills up mid-run (a file size limit stands for it): the report that could not be
// made and those the run never reached are removed, not left from an earlier run as if they
// were this run's; a link's old target is kept whole, never cut short.
TEST_F(OutputFiles, AFullDiskLeavesNoOldReportBehind) {
  put("t.t", inc_adds_one);
  put("report.xml", "<old/>\n");
  put("grades.csv", "old\n");
  put("target.xml", "<old target/>\n");
  fs::create_symlink("target.xml", dir_ / "link.xml");
  const std::string mpgm = (isa / "mpgm.txt").string();
  auto limited = [&](const std::string& junit) {
    return run({"-c", "ulimit -f 0; trap '' XFSZ; exec \"$0\" \"$@\"", MPSIM_TEST_BINARY, "-m",
                mpgm, "--junit", junit, "--csv", "grades.csv", "t.t"},
               "/bin/sh");
  };
  Result r = limited("report.xml");
  EXPECT_EQ(r.status, 2);
  // (stderr is a file here too, which the limit keeps empty)
  EXPECT_FALSE(fs::exists(dir_ / "report.xml"));
  EXPECT_FALSE(fs::exists(dir_ / "grades.csv"));
  r = limited("link.xml");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.xml"));
  EXPECT_EQ(read_file(dir_ / "target.xml"), "<old target/>\n");
}

// A folder that the user may not write: an error, and nothing left in it. (Root may write any
// folder; there the write succeeds.)
TEST_F(OutputFiles, AReadOnlyFolder) {
  const fs::path folder = dir_ / "read-only";
  fs::create_directory(folder);
  chmod(folder.c_str(), 0555);
  const bool writable = access(folder.c_str(), W_OK) == 0;
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.what);
    Result r = run(w.args((folder / "out").string()), w.binary);
    if (writable) {
      EXPECT_EQ(r.status, 0);
      fs::remove(folder / "out");
    } else {
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.err.find("cannot write: Permission denied"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_empty(folder));
  }
  chmod(folder.c_str(), 0755);
}

// An output that is one of the inputs, by any name, is refused before anything is written.
TEST_F(OutputFiles, AnOutputOverAnInputIsRefused) {
  put("x.mc", read_file(isa / "isa.mc"));
  put("t.t", inc_adds_one);
  fs::create_symlink("x.mc", dir_ / "link.mc");
  const struct {
    const char* binary;
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {MPSIM_ASM_BINARY,
       {"x.mc", "-o", "x.mc"},
       "mpsim-asm: -o x.mc is the input x.mc: it would be written over\n"},
      {MPSIM_ASM_BINARY,
       {"x.mc", "-o", "link.mc"},
       "mpsim-asm: -o link.mc is the input x.mc: it would be written over\n"},
      {MPSIM_TEST_BINARY,
       {"-m", "x.mc", "--junit", "t.t", "t.t"},
       "mpsim-test: the report t.t is the input t.t: it would be written over\n"},
      {MPSIM_TEST_BINARY,
       {"-m", "x.mc", "--csv", "link.mc", "t.t"},
       "mpsim-test: the report link.mc is the input x.mc: it would be written over\n"},
#ifdef MPSIM_EQUIV_BINARY
      {MPSIM_EQUIV_BINARY,
       {"x.mc", "x.mc", "--emit-tests", "x.mc"},
       "mpsim-equiv: x.mc is the input x.mc: it would be written over\n"},
#endif
  };
  const std::string source = read_file(dir_ / "x.mc"), tests = read_file(dir_ / "t.t");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 2]);
    Result r = run(c.args, c.binary);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(read_file(dir_ / "x.mc"), source);
    EXPECT_EQ(read_file(dir_ / "t.t"), tests);
  }
}

}  // namespace
}  // namespace mpsim::end_to_end
