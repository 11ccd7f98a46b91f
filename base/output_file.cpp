/*
 * Writes a new file through a 256 KiB buffer. What is still to go, both stretches of the buffer
 * and pieces the caller owns, waits in pending_ in file order until writev takes it in batches of
 * at most kMostPieces. The first failed write sets failed_ and savedErrno_ for good: later writes
 * go to refuse(), flush() fails and close() reports it. create() comes first. close() or abandon()
 * ends the file, and the buffer is kept for the next create().
 */
#include "base/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
constexpr size_t kBufferSize = 256 * 1024;
// Pieces handed to one writev; more wait for the next.
#ifdef IOV_MAX
constexpr size_t kMostPieces = IOV_MAX;
#else
constexpr size_t kMostPieces = 1024;
#endif
}  // namespace

// Bytes not yet written are dropped and nothing is synced; only close() keeps them.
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
  // Allocated once and reused by later files. It is left uninitialised because only bytes below
  // used_ are ever read.
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  used_ = 0;
  pending_.clear();
  return true;
}

bool OutputFile::writePending() {
  size_t next = 0;
  bool ok = true;
  while (next < pending_.size()) {
    const size_t count = std::min(pending_.size() - next, kMostPieces);
    ssize_t w = ::writev(fd_, pending_.data() + next, static_cast<int>(count));
    if (w < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // A short write goes on from the byte where it stopped, as the next
    // write would.
    size_t left = static_cast<size_t>(w);
    // With pieces of 100 and 200 bytes, a writev that returns 150 consumes the first piece and
    // leaves the second at its last 150 bytes.
    while (next < pending_.size() && left >= pending_[next].iov_len) {
      left -= pending_[next].iov_len;
      ++next;
    }
    if (left > 0) {
      pending_[next].iov_base = static_cast<char*>(pending_[next].iov_base) + left;
      pending_[next].iov_len -= left;
    }
  }
  // On failure the pieces not yet written are dropped as well.
  pending_.clear();
  used_ = 0;
  if (!ok) {
    failed_ = true;
    savedErrno_ = errno;
  }
  return ok;
}

void OutputFile::refuse() {
  failed_ = true;
  // A file never created has no error of its own, so EBADF is reported.
  if (savedErrno_ == 0) savedErrno_ = EBADF;
  errno = savedErrno_;
}

void OutputFile::write(const void* data, size_t n) {
  if (fd_ < 0 || failed_) return refuse();
  if (n == 0) return;
  const char* p = static_cast<const char*>(data);
  if (used_ + n > kBufferSize) {
    if (!writePending()) return;
    // A piece as large as the buffer is written straight out after the flush, so it need not
    // outlive this call. With 200000 bytes used, 100000 more bytes flush the buffer and then go to
    // its start.
    if (n >= kBufferSize) {
      pending_.push_back(iovec{const_cast<char*>(p), n});
      writePending();
      return;
    }
  }
  char* at = buffer_.get() + used_;
  std::memcpy(at, p, n);
  used_ += n;
  // Bytes copied right after the last piece extend it.
  if (!pending_.empty() && static_cast<char*>(pending_.back().iov_base) + pending_.back().iov_len == at)
    pending_.back().iov_len += n;
  else
    pending_.push_back(iovec{at, n});
  if (pending_.size() >= kMostPieces) writePending();
}

void OutputFile::writeInPlace(std::string_view bytes) {
  if (fd_ < 0 || failed_) return refuse();
  if (bytes.empty()) return;
  pending_.push_back(iovec{const_cast<char*>(bytes.data()), bytes.size()});
  if (pending_.size() >= kMostPieces) writePending();
}

bool OutputFile::flush() {
  // Never created and never failed: there is nothing to write, which is no failure.
  if (fd_ < 0 && !failed_) return true;
  if (fd_ < 0 || failed_) {
    refuse();
    return false;
  }
  if (!pending_.empty() && !writePending()) {
    errno = savedErrno_;
    return false;
  }
  return true;
}

bool OutputFile::close() {
  if (fd_ < 0) {
    if (failed_) errno = savedErrno_;
    return !failed_;
  }
  if (!failed_) writePending();
  // The first error is the one kept: fsync and close errors are recorded only when nothing failed
  // before them.
  if (!failed_ && ::fsync(fd_) != 0) {
    failed_ = true;
    savedErrno_ = errno;
  }
  if (::close(fd_) != 0 && !failed_) {
    failed_ = true;
    savedErrno_ = errno;
  }
  fd_ = -1;
  pending_.clear();
  used_ = 0;
  if (failed_) errno = savedErrno_;
  return !failed_;
}

void OutputFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pending_.clear();
  used_ = 0;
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
