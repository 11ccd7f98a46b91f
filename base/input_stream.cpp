#include "base/input_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

bool InputStream::open(const std::string& path, size_t limit) {
  data_.clear();
  pos_ = 0;
  failed_ = true;
  bad_ = false;
  loadError_ = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // From here on the file is open: what goes wrong is a read error, and the
  // stream reports it as a bad stream rather than a failed open.
  auto readFailed = [this, fd] {
    loadError_ = errno;
    bad_ = true;
    ::close(fd);
    return true;
  };
  struct stat st;
  if (fstat(fd, &st) != 0) return readFailed();
  // The size is only a hint (the file may change under us); read until EOF
  // but never keep more than what the file really held.
  std::string bytes;
  size_t have = 0;
  try {
    if (st.st_size > 0) bytes.resize(std::min(static_cast<size_t>(st.st_size), limit));
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return readFailed();
  }
  while (have < limit) {
    if (have == bytes.size()) {
      // Probe for bytes beyond the size fstat reported.
      char probe[65536];
      ssize_t n = ::read(fd, probe, std::min(sizeof probe, limit - have));
      if (n < 0) {
        if (errno == EINTR) continue;
        return readFailed();
      }
      if (n == 0) break;
      try {
        bytes.append(probe, static_cast<size_t>(n));
      } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return readFailed();
      }
      have += static_cast<size_t>(n);
      continue;
    }
    ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return readFailed();
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(have);
  data_ = std::move(bytes);
  failed_ = false;
  return true;
}

bool InputStream::seek(uint64_t pos) {
  if (!good()) return false;
  pos_ = pos;
  return true;
}

size_t InputStream::read(void* dst, size_t n) {
  if (!good()) return 0;
  size_t avail = pos_ < data_.size() ? data_.size() - pos_ : 0;
  size_t take = n < avail ? n : avail;
  if (take > 0) std::memcpy(dst, data_.data() + pos_, take);
  pos_ += take;
  if (take < n) failed_ = true;
  return take;
}

std::string_view InputStream::readString() {
  if (!good()) return {};
  if (pos_ >= data_.size()) {
    failed_ = true;
    return {};
  }
  const char* start = data_.data() + pos_;
  size_t avail = data_.size() - pos_;
  const void* nul = std::memchr(start, 0, avail);
  if (nul == nullptr) {
    pos_ = data_.size();
    failed_ = true;
    return std::string_view(start, avail);
  }
  size_t len = static_cast<size_t>(static_cast<const char*>(nul) - start);
  pos_ += len + 1;
  return std::string_view(start, len);
}

bool InputStream::unget() {
  if (!good() || pos_ == 0 || pos_ > data_.size()) return false;
  --pos_;
  return true;
}

std::string_view InputStream::rest() const {
  if (pos_ >= data_.size()) return {};
  return std::string_view(data_).substr(pos_);
}
