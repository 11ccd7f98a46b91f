#include "base/input_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>

InputStream::InputStream(std::string_view bytes)
    : data_(std::make_unique_for_overwrite<char[]>(bytes.size())),
      capacity_(bytes.size()),
      length_(bytes.size()),
      end_(bytes.size()),
      furthest_(bytes.size()) {
  if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
}

InputStream::~InputStream() {
  if (fd_ >= 0) ::close(fd_);
}

void InputStream::clear() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  base_ = 0;
  length_ = 0;
  pos_ = 0;
  limit_ = UINT64_MAX;
  end_ = 0;
  openedSize_ = 0;
  furthest_ = 0;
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
  fd_ = fd;
  limit_ = limit == SIZE_MAX ? UINT64_MAX : limit;
  // A limited read (the scan's header test) needs no size. A whole file's
  // size is only a hint (the file may change under us): the stream reads
  // until the end whatever fstat said.
  if (limit == SIZE_MAX) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      const int error = errno;
      clear();
      bad_ = true;
      loadError_ = error;
      return;
    }
    openedSize_ = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }
  end_ = limit_ == 0 ? 0 : UINT64_MAX;
  failed_ = false;
  // From here on the file is open: what goes wrong is a read error, and the
  // stream reports it as a bad stream rather than a failed open.
  fill(0, std::min<uint64_t>(limit_, kPieceSize));
  if (bad_) {
    const int error = loadError_;
    clear();
    bad_ = true;
    loadError_ = error;
  }
}

uint64_t InputStream::size() const {
  if (end_ != UINT64_MAX) return end_;
  return std::max(openedSize_, furthest_);
}

bool InputStream::fill(uint64_t from, uint64_t upto) {
  if (from < base_ || from > bufferEnd()) {
    // Away from the stretch held (a seek): start a new one there.
    base_ = from;
    length_ = 0;
  }
  const uint64_t stop = std::min(upto, readLimit());
  if (bufferEnd() >= stop || fd_ < 0 || bad_) return false;
  if (from > base_) {
    const size_t drop = static_cast<size_t>(from - base_);
    std::memmove(data_.get(), data_.get() + drop, length_ - drop);
    length_ -= drop;
    base_ = from;
  }
  const uint64_t need = stop - base_;
  if (need > capacity_) {
    const uint64_t room = std::min(limit_ - base_, static_cast<uint64_t>(kPieceSize));
    uint64_t want = std::max({need, static_cast<uint64_t>(capacity_) * 2, room});
    // Never more than the rest of the file as it was opened (and a byte to
    // meet its end with): a string cut by the end of a file takes no more
    // memory than the file. Only a file that grew since gets more.
    const uint64_t openedRest = openedSize_ > base_ ? openedSize_ - base_ : 0;
    if (limit_ == UINT64_MAX && furthest_ <= openedSize_ && openedRest >= capacity_)
      want = std::min(want, openedRest + 1);
    try {
      if (want > SIZE_MAX) throw std::bad_alloc();
      std::unique_ptr<char[]> bigger = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(want));
      if (length_ > 0) std::memcpy(bigger.get(), data_.get(), length_);
      data_ = std::move(bigger);
      capacity_ = static_cast<size_t>(want);
    } catch (const std::bad_alloc&) {
      loadError_ = ENOMEM;
      bad_ = true;
      errno = ENOMEM;
      return false;
    }
  }
  const uint64_t before = bufferEnd();
  while (bufferEnd() < stop) {
    // Reads on as far as the buffer allows: the next reads then find their
    // bytes in it.
    const size_t room = static_cast<size_t>(
        std::min<uint64_t>(capacity_ - length_, limit_ - bufferEnd()));
    // Full: the caller asks again, and the buffer grows then.
    if (room == 0) break;
    ssize_t n = ::pread(fd_, data_.get() + length_, room, static_cast<off_t>(bufferEnd()));
    if (n < 0) {
      if (errno == EINTR) continue;
      loadError_ = errno;
      bad_ = true;
      break;
    }
    if (n == 0) {
      // The end. Read at a place beyond every byte read so far (after a seek
      // beyond the end), it only says the file ends at or before it.
      uint64_t at = bufferEnd();
      struct stat st;
      if (at > furthest_ && fstat(fd_, &st) == 0)
        at = std::clamp<uint64_t>(static_cast<uint64_t>(std::max<off_t>(st.st_size, 0)), furthest_, at);
      end_ = at;
      break;
    }
    length_ += static_cast<size_t>(n);
    furthest_ = std::max(furthest_, bufferEnd());
    if (bufferEnd() >= limit_) {
      end_ = limit_;
      break;
    }
  }
  return bufferEnd() > before;
}

bool InputStream::seek(uint64_t pos) {
  if (!good()) return false;
  pos_ = pos;
  return true;
}

size_t InputStream::read(void* dst, size_t n) {
  if (!good()) return 0;
  if (pos_ < base_ || pos_ + n > bufferEnd()) fill(pos_, pos_ + n);
  const size_t avail = pos_ >= base_ && pos_ < bufferEnd() ? static_cast<size_t>(bufferEnd() - pos_) : 0;
  const size_t take = n < avail ? n : avail;
  if (take > 0) std::memcpy(dst, data_.get() + (pos_ - base_), take);
  pos_ += take;
  if (take < n) failed_ = true;
  return take;
}

std::string_view InputStream::readString() {
  std::string_view s;
  readStrings(std::span<std::string_view>(&s, 1));
  return s;
}

size_t InputStream::readStrings(std::span<std::string_view> strings) {
  if (!good()) {
    for (std::string_view& s : strings) s = {};
    return 0;
  }
  // Mostly every string lies in the buffer already.
  if (pos_ >= base_ && pos_ < bufferEnd()) {
    const char* const from = data_.get() + (pos_ - base_);
    const char* const end = data_.get() + length_;
    const char* at = from;
    size_t found = 0;
    for (; found < strings.size(); ++found) {
      const void* nul = std::memchr(at, 0, static_cast<size_t>(end - at));
      if (nul == nullptr) break;
      strings[found] = std::string_view(at, static_cast<size_t>(static_cast<const char*>(nul) - at));
      at = static_cast<const char*>(nul) + 1;
    }
    if (found == strings.size()) {
      pos_ += static_cast<uint64_t>(at - from);
      return found;
    }
  }
  for (std::string_view& s : strings) s = {};
  // Where each string begins and how long it is, as places in the input: the
  // buffer may move while a later string is read.
  constexpr size_t kMost = 8;
  std::array<uint64_t, kMost> begins{}, lengths{};
  const size_t count = std::min(strings.size(), kMost);
  const uint64_t start = pos_;
  if (pos_ < base_ || pos_ >= bufferEnd()) fill(start, start + kPieceSize);
  uint64_t scan = start;
  size_t done = 0;
  bool ended = false;
  while (done < count) {
    if (scan >= base_ && scan < bufferEnd()) {
      const char* p = data_.get() + (scan - base_);
      const size_t length = static_cast<size_t>(bufferEnd() - scan);
      if (const void* nul = std::memchr(p, 0, length)) {
        const uint64_t at = scan + static_cast<uint64_t>(static_cast<const char*>(nul) - p);
        const uint64_t begin = done == 0 ? start : begins[done - 1] + lengths[done - 1] + 1;
        begins[done] = begin;
        lengths[done] = at - begin;
        ++done;
        scan = at + 1;
        continue;
      }
      scan = bufferEnd();
    }
    // The string goes on beyond the buffer: read on, keeping everything from
    // the first string's start. A stretch of strings longer than half a
    // piece doubles, so that a long string costs a few reads, not one per
    // piece; shorter ones leave the buffer at its size.
    const uint64_t held = bufferEnd() > start ? bufferEnd() - start : 0;
    if (!fill(start, start + std::max<uint64_t>(kPieceSize, 2 * held))) {
      ended = true;
      break;
    }
  }
  if (ended) {
    // No NUL before the end: the string is taken as far as it goes.
    const uint64_t begin = done == 0 ? start : begins[done - 1] + lengths[done - 1] + 1;
    const uint64_t last = std::max(bufferEnd(), begin);
    if (done < count) {
      begins[done] = begin;
      lengths[done] = last - begin;
    }
    pos_ = std::max(last, start);
    failed_ = true;
  } else {
    pos_ = scan;
  }
  const size_t shown = ended && done < count ? done + 1 : done;
  for (size_t i = 0; i < shown; ++i) {
    if (begins[i] < base_ || begins[i] > bufferEnd()) continue;
    strings[i] = std::string_view(data_.get() + (begins[i] - base_), static_cast<size_t>(lengths[i]));
  }
  return done;
}

bool InputStream::skipTo(char c) {
  if (!good()) return false;
  for (;;) {
    if (pos_ >= base_ && pos_ < bufferEnd()) {
      const char* p = data_.get() + (pos_ - base_);
      if (const void* found = std::memchr(p, c, static_cast<size_t>(bufferEnd() - pos_))) {
        pos_ += static_cast<uint64_t>(static_cast<const char*>(found) - p);
        return true;
      }
      pos_ = bufferEnd();
    }
    // Nothing before pos_ is needed any more.
    if (!fill(pos_, pos_ + kPieceSize)) {
      failed_ = true;
      return false;
    }
  }
}

bool InputStream::unget() {
  if (!good() || pos_ == 0 || (end_ != UINT64_MAX && pos_ > end_)) return false;
  --pos_;
  return true;
}

std::string_view InputStream::rest() {
  if (pos_ < base_ || pos_ > bufferEnd()) fill(pos_, pos_ + kPieceSize);
  if (pos_ < base_ || pos_ > bufferEnd()) return {};
  while (fill(pos_, bufferEnd() + std::max<uint64_t>(kPieceSize, bufferEnd() - pos_))) {
  }
  if (pos_ < base_ || pos_ >= bufferEnd()) return {};
  return std::string_view(data_.get() + (pos_ - base_), static_cast<size_t>(bufferEnd() - pos_));
}
