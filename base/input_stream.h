// InputStream: one packet file held in memory, read the way the message
// readers need it: position, seek, fixed-size reads, NUL-terminated strings
// and a one-byte unget.
//
// The whole file is loaded with large reads when it is opened, so every later
// read is a bounds-checked copy or a memchr over the buffer. Opening the next
// file on the same stream reuses the buffer, so it is as large as the largest
// file (or limit) the stream has held; only a file that grows while it is
// read makes it larger than that file.
//
// End of input is sticky: once a read has met the end, the stream is no longer
// good and every further read finds nothing; a seek does not make it good
// again. bad() is set only by a failed unget (or by markBad), so callers can
// tell "the input ended" from "the input broke".
#ifndef VANDRY_BASE_INPUT_STREAM_H_
#define VANDRY_BASE_INPUT_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class InputStream {
 public:
  InputStream() = default;
  // A stream over the given bytes, positioned at 0.
  explicit InputStream(std::string_view bytes);

  // Opens the file and loads it whole, or its first `limit` bytes, in place
  // of whatever the stream held. Returns
  // false with errno set when it cannot be opened. A read error after the
  // open leaves the stream empty and bad, with the error in loadError().
  bool open(const std::string& path, size_t limit = SIZE_MAX);
  // The same for a file already open: loads from fd and closes it.
  void load(int fd, size_t limit = SIZE_MAX);
  int loadError() const { return loadError_; }

  bool good() const { return !failed_ && !bad_; }
  bool bad() const { return bad_; }
  void markBad() { bad_ = true; }

  size_t size() const { return size_; }
  uint64_t position() const { return pos_; }

  // Moves to an absolute position (beyond the end is allowed; reads there find
  // nothing). Returns false and does nothing when the stream is not good.
  bool seek(uint64_t pos);

  // Copies up to n bytes to dst and returns how many were copied. Fewer than n
  // means the end was met and the stream is no longer good.
  size_t read(void* dst, size_t n);

  // Reads up to and including the next NUL and returns the bytes before it.
  // Without a NUL before the end, returns the rest of the input and the stream
  // is no longer good. The view points into the stream's buffer.
  std::string_view readString();

  // Returns the last byte read to the input. False (and the stream unchanged)
  // when the stream is not good or at position 0.
  bool unget();

  // The bytes at and after the current position, without consuming them.
  std::string_view rest() const;

 private:
  // Empty and failed, as before a load.
  void clear();

  // Not std::string: its resize would clear every byte before the read
  // fills it, a second pass over the whole file.
  std::unique_ptr<char[]> data_;
  size_t capacity_ = 0;
  size_t size_ = 0;
  uint64_t pos_ = 0;
  bool failed_ = false;
  bool bad_ = false;
  int loadError_ = 0;
};

#endif  // VANDRY_BASE_INPUT_STREAM_H_
