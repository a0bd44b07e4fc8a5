/*
 * Puts a whole text on standard output or in a file. For a file it fills a temporary in the same
 * directory and renames it over the target once the writes, the mode and the close have succeeded,
 * so a failure before that leaves the old content in place.
 */
#include "support/output_file.hpp"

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
    // Interrupted before a byte went out: the same piece is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool write_output(const std::string& path, const std::string& text, std::string& error) {
  if (path.empty() || path == "-") {
    if (write_all(STDOUT_FILENO, text)) return true;
    error = std::string("cannot write standard output: ") + std::strerror(errno);
    return false;
  }
  std::string temporary = path + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  int why = errno;
  if (fd >= 0) {
    // The mask can be read only by setting it, so it is put back at once.
    const mode_t umask_now = umask(0);  // as a file that the program created itself
    umask(umask_now);
    bool ok = write_all(fd, text) && fchmod(fd, 0666 & ~umask_now) == 0;
    why = errno;
    ok = close(fd) == 0 && ok;
    why = ok ? 0 : why != 0 ? why : errno;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    why = why != 0 ? why : errno;
    std::remove(temporary.c_str());
  }
  error = path + ": cannot write: " + std::strerror(why);
  return false;
}

}  // namespace mpsim
