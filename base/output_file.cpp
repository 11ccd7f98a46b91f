#include "base/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr size_t kBufferSize = 256 * 1024;

bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}
}  // namespace

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::create(const std::string& path) {
  abandon();
  failed_ = false;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    failed_ = true;
    savedErrno_ = errno;
    return false;
  }
  buffer_.clear();
  buffer_.reserve(kBufferSize);
  return true;
}

bool OutputFile::flushBuffer() {
  if (buffer_.empty()) return true;
  bool ok = writeAll(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  if (!ok) {
    failed_ = true;
    savedErrno_ = errno;
  }
  return ok;
}

void OutputFile::write(const void* data, size_t n) {
  if (fd_ < 0 || failed_) {
    failed_ = true;
    if (savedErrno_ == 0) savedErrno_ = EBADF;
    errno = savedErrno_;
    return;
  }
  const char* p = static_cast<const char*>(data);
  if (buffer_.size() + n <= kBufferSize) {
    buffer_.insert(buffer_.end(), p, p + n);
    return;
  }
  if (!flushBuffer()) return;
  if (n >= kBufferSize) {
    if (!writeAll(fd_, p, n)) {
      failed_ = true;
      savedErrno_ = errno;
    }
    return;
  }
  buffer_.insert(buffer_.end(), p, p + n);
}

bool OutputFile::close() {
  if (fd_ < 0) {
    if (failed_) errno = savedErrno_;
    return !failed_;
  }
  if (!failed_) flushBuffer();
  if (!failed_ && ::fsync(fd_) != 0) {
    failed_ = true;
    savedErrno_ = errno;
  }
  if (::close(fd_) != 0 && !failed_) {
    failed_ = true;
    savedErrno_ = errno;
  }
  fd_ = -1;
  buffer_.clear();
  if (failed_) errno = savedErrno_;
  return !failed_;
}

void OutputFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
}

bool syncDirectory(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int rc = ::fsync(fd);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return rc == 0;
}
