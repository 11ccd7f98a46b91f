#include "base/input_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

InputStream::InputStream(std::string_view bytes)
    : data_(std::make_unique_for_overwrite<char[]>(bytes.size())),
      capacity_(bytes.size()),
      size_(bytes.size()) {
  if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
}

void InputStream::clear() {
  size_ = 0;
  pos_ = 0;
  failed_ = true;
  bad_ = false;
  loadError_ = 0;
}

bool InputStream::open(const std::string& path, size_t limit) {
  clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  load(fd, limit);
  return true;
}

void InputStream::load(int fd, size_t limit) {
  clear();
  // From here on the file is open: what goes wrong is a read error, and the
  // stream reports it as a bad stream rather than a failed open.
  auto readFailed = [this, fd] {
    loadError_ = errno;
    bad_ = true;
    size_ = 0;
    ::close(fd);
  };
  // A limited read (the scan's header test) needs no size; a whole file is
  // read for the size fstat reports. That size is only a hint (the file may
  // change under us): read until EOF, but never keep more than what the file
  // really held.
  size_t want = limit;
  if (limit == SIZE_MAX) {
    struct stat st;
    if (fstat(fd, &st) != 0) return readFailed();
    want = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  }
  // The buffer of the file before is used again when it is large enough: a
  // new one for every packet would cost a page fault for every 4 KB read.
  auto reserve = [this](size_t wanted, size_t keep) {
    if (wanted <= capacity_) return true;
    if (keep == 0) {
      data_.reset();
      capacity_ = 0;
    }
    try {
      std::unique_ptr<char[]> bigger = std::make_unique_for_overwrite<char[]>(wanted);
      if (keep > 0) std::memcpy(bigger.get(), data_.get(), keep);
      data_ = std::move(bigger);
      capacity_ = wanted;
      return true;
    } catch (const std::bad_alloc&) {
      errno = ENOMEM;
      return false;
    }
  };
  if (!reserve(want, 0)) return readFailed();
  size_t have = 0;
  while (have < limit) {
    if (have == want) {
      // Probe for bytes beyond the size fstat reported.
      char probe[65536];
      ssize_t n = ::read(fd, probe, std::min(sizeof probe, limit - have));
      if (n < 0) {
        if (errno == EINTR) continue;
        return readFailed();
      }
      if (n == 0) break;
      size_t more = static_cast<size_t>(n);
      want = std::min(limit, std::max(have + more, have + have / 2));
      if (!reserve(want, have)) return readFailed();
      std::memcpy(data_.get() + have, probe, more);
      have += more;
      continue;
    }
    ssize_t n = ::read(fd, data_.get() + have, want - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return readFailed();
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  size_ = have;
  failed_ = false;
}

bool InputStream::seek(uint64_t pos) {
  if (!good()) return false;
  pos_ = pos;
  return true;
}

size_t InputStream::read(void* dst, size_t n) {
  if (!good()) return 0;
  size_t avail = pos_ < size_ ? size_ - pos_ : 0;
  size_t take = n < avail ? n : avail;
  if (take > 0) std::memcpy(dst, data_.get() + pos_, take);
  pos_ += take;
  if (take < n) failed_ = true;
  return take;
}

std::string_view InputStream::readString() {
  if (!good()) return {};
  if (pos_ >= size_) {
    failed_ = true;
    return {};
  }
  const char* start = data_.get() + pos_;
  size_t avail = size_ - pos_;
  const void* nul = std::memchr(start, 0, avail);
  if (nul == nullptr) {
    pos_ = size_;
    failed_ = true;
    return std::string_view(start, avail);
  }
  size_t len = static_cast<size_t>(static_cast<const char*>(nul) - start);
  pos_ += len + 1;
  return std::string_view(start, len);
}

bool InputStream::unget() {
  if (!good() || pos_ == 0 || pos_ > size_) return false;
  --pos_;
  return true;
}

std::string_view InputStream::rest() const {
  if (pos_ >= size_) return {};
  return std::string_view(data_.get() + pos_, size_ - pos_);
}
