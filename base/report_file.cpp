#include "base/report_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

ReportFile::~ReportFile() {
  if (owned_) ::close(fd_);
}

bool ReportFile::open(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (owned_) ::close(fd_);
  fd_ = fd;
  owned_ = true;
  return true;
}

void ReportFile::useStandardOutput() {
  if (owned_) ::close(fd_);
  fd_ = STDOUT_FILENO;
  owned_ = false;
}

bool ReportFile::writeLine(std::string_view line) {
  if (fd_ < 0) return true;
  std::string whole(line);
  whole += '\n';
  // Where the file ended before the line: a line cut short by a full disk
  // is taken back to there, so that a reader never meets half a line.
  const off_t before = owned_ ? ::lseek(fd_, 0, SEEK_END) : -1;
  size_t done = 0;
  // One write for the line; only a write cut short by a signal or a full
  // pipe goes on with the rest.
  while (done < whole.size()) {
    ssize_t n = ::write(fd_, whole.data() + done, whole.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      if (done > 0 && before >= 0 && ::ftruncate(fd_, before) != 0) {
        // Nothing more can be done for the half line: the run goes on.
      }
      errno = error;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void ReportFile::sync() {
  if (owned_) (void)::fsync(fd_);
}
