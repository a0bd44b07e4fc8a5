#include "io/output_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mpsim {

namespace {

bool write_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The errno of the first step that failed, or 0; EIO when a write stopped short without
// saying why. On failure the temporary file is gone again. `mode`: the file's, or -1 for a
// new file's, as the program would create it itself.
int replace_file(const std::string& path, const std::string& text, int mode) {
  std::string temporary = path + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) return errno;
  if (mode < 0) {
    const mode_t umask_now = umask(0);
    umask(umask_now);
    mode = static_cast<int>(0666 & ~umask_now);
  }
  errno = 0;
  int why = 0;
  if (!write_all(fd, text) || fchmod(fd, static_cast<mode_t>(mode)) != 0)
    why = errno != 0 ? errno : EIO;
  if (close(fd) != 0 && why == 0) why = errno;
  if (why == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) why = errno;
  if (why != 0) std::remove(temporary.c_str());
  return why;
}

// A device, a FIFO or a link: written where it stands.
int write_in_place(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  errno = 0;
  int why = write_all(fd, text) ? 0 : errno != 0 ? errno : EIO;
  if (close(fd) != 0 && why == 0) why = errno;
  return why;
}

int write_file(const std::string& path, const std::string& text) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? replace_file(path, text, -1) : errno;
  if (S_ISREG(st.st_mode)) return replace_file(path, text, static_cast<int>(st.st_mode & 07777));
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // A link to a regular file: the target is replaced whole where it stands, so that a write
  // that fails (a full disk) leaves the old target as it was, and the link stays a link.
  struct stat target {};
  if (S_ISLNK(st.st_mode) && stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return errno;
    const std::string where = real;
    std::free(real);
    return replace_file(where, text, static_cast<int>(target.st_mode & 07777));
  }
  return write_in_place(path, text);
}

}  // namespace

bool write_output(const std::string& path, const std::string& text, std::string& error) {
  if (path.empty() || path == "-") {
    // A reader that has gone away (| head) ends standard output, not the run: the reports
    // written after it are still written.
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    const bool written = write_all(STDOUT_FILENO, text);
    const int why = errno;
    sigaction(SIGPIPE, &before, nullptr);
    if (written || why == EPIPE) return true;
    error = std::string("cannot write standard output: ") + std::strerror(why);
    return false;
  }
  const int why = write_file(path, text);
  if (why == 0) return true;
  error = path + ": cannot write: " + std::strerror(why);
  return false;
}

const std::string* written_over(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out {};
  if (output.empty() || output == "-" || stat(output.c_str(), &out) != 0) return nullptr;
  for (const std::string& input : inputs) {
    struct stat in {};
    if (stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      return &input;
  }
  return nullptr;
}

void remove_output(const std::string& path) {
  struct stat s {};
  if (!path.empty() && path != "-" && lstat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode))
    std::remove(path.c_str());
}

}  // namespace mpsim
