#include "io/output_file.hpp"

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

// The errno of the first step that failed, or 0; EIO when a write stopped short
// without saying why. On failure the temporary file is gone again.
int replace_file(const std::string& path, const std::string& text) {
  std::string temporary = path + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) return errno;
  const mode_t umask_now = umask(0);  // as a file that the program created itself
  umask(umask_now);
  errno = 0;
  int why = 0;
  if (!write_all(fd, text) || fchmod(fd, 0666 & ~umask_now) != 0) why = errno != 0 ? errno : EIO;
  if (close(fd) != 0 && why == 0) why = errno;
  if (why == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) why = errno;
  if (why != 0) std::remove(temporary.c_str());
  return why;
}

}  // namespace

bool write_output(const std::string& path, const std::string& text, std::string& error) {
  if (path.empty() || path == "-") {
    if (write_all(STDOUT_FILENO, text)) return true;
    error = std::string("cannot write standard output: ") + std::strerror(errno);
    return false;
  }
  const int why = replace_file(path, text);
  if (why == 0) return true;
  error = path + ": cannot write: " + std::strerror(why);
  return false;
}

}  // namespace mpsim
