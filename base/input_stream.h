// InputStream: one packet file read the way the message readers need it:
// position, seek, fixed-size reads, NUL-terminated strings, a search for a
// byte and a one-byte unget.
//
// A file is read in pieces into one buffer, not held whole: a packet may be
// far larger than the memory a run may take, and what a reader needs at once
// is one message. The buffer holds a stretch of the file; a read that needs
// bytes beyond it drops what lies before the read's own start and reads on,
// and the buffer grows only when one string (a message's body, in the end)
// is longer than it, so it stays as large as the longest message read, not
// the file. A seek back before the stretch reads those bytes again. The
// stream's buffer is used again for the next file.
//
// A view that a read returns points into the buffer and stays valid until
// the next call on the stream.
//
// End of input is sticky: once a read has met the end, the stream is no longer
// good and every further read finds nothing; a seek does not make it good
// again. bad() is set by a failed unget (or by markBad) and by a read error
// of the file, whose errno is then in loadError(), so callers can tell "the
// input ended" from "the input broke".
#ifndef VANDRY_BASE_INPUT_STREAM_H_
#define VANDRY_BASE_INPUT_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class InputStream {
 public:
  // Bytes read from the file at a time, and the buffer's first size.
  static constexpr size_t kPieceSize = 256 * 1024;

  InputStream() = default;
  // A stream over the given bytes, positioned at 0.
  explicit InputStream(std::string_view bytes);
  ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Opens the file for reading, at most its first `limit` bytes, in place of
  // whatever the stream held, and reads its first piece. Returns false with
  // errno set when it cannot be opened. A read error after the open leaves
  // the stream bad, with the error in loadError().
  bool open(const std::string& path, size_t limit = SIZE_MAX);
  // The same for a file already open: the stream reads from fd and closes it.
  void load(int fd, size_t limit = SIZE_MAX);
  int loadError() const { return loadError_; }

  bool good() const { return !failed_ && !bad_; }
  bool bad() const { return bad_; }
  void markBad() { bad_ = true; }

  // The bytes the input holds: up to its end once a read has met the end,
  // before that the size the file had when it was opened (or as far as the
  // stream has read, if that is more).
  uint64_t size() const;
  uint64_t position() const { return pos_; }
  // The bytes the buffer can hold now.
  size_t bufferCapacity() const { return capacity_; }

  // Moves to an absolute position (beyond the end is allowed; reads there find
  // nothing). Returns false and does nothing when the stream is not good.
  bool seek(uint64_t pos);

  // Copies up to n bytes to dst and returns how many were copied. Fewer than n
  // means the end was met and the stream is no longer good.
  size_t read(void* dst, size_t n);

  // Reads up to and including the next NUL and returns the bytes before it.
  // Without a NUL before the end, returns the rest of the input and the stream
  // is no longer good.
  std::string_view readString();

  // Reads strings.size() NUL-terminated strings in a row, each as readString
  // does, into strings; the views stay valid together until the next call.
  // Returns how many were read whole (with their NUL); fewer means the end
  // was met and the stream is no longer good.
  size_t readStrings(std::span<std::string_view> strings);

  // Moves to the next byte c at or after the position and returns true.
  // Without one before the end, moves to the end, the stream is no longer
  // good, and returns false.
  bool skipTo(char c);

  // Returns the last byte read to the input. False (and the stream unchanged)
  // when the stream is not good or at position 0.
  bool unget();

  // The bytes at and after the current position, without consuming them.
  // This reads the whole rest into memory: for small files (a configuration
  // file), not for packets.
  std::string_view rest();

 private:
  // Empty and failed, as before a load; closes the file.
  void clear();
  // Makes the buffer hold the input from `from` (at or before the position)
  // up to `upto`, as far as the input goes: drops the bytes before `from`,
  // grows the buffer when the stretch does not fit, and reads. False when
  // nothing more could be read (the end, or a read error, which makes the
  // stream bad).
  bool fill(uint64_t from, uint64_t upto);
  uint64_t bufferEnd() const { return base_ + length_; }
  // The end of what may be read: the file's end when known, or the limit.
  uint64_t readLimit() const { return end_ < limit_ ? end_ : limit_; }

  // Not std::string: its resize would clear every byte before the read
  // fills it, a second pass over what is read.
  std::unique_ptr<char[]> data_;
  size_t capacity_ = 0;
  // The buffer holds the input's bytes [base_, base_ + length_).
  uint64_t base_ = 0;
  size_t length_ = 0;
  uint64_t pos_ = 0;
  int fd_ = -1;
  uint64_t limit_ = UINT64_MAX;
  // The input's size once a read met its end; UINT64_MAX before.
  uint64_t end_ = 0;
  // The file's size when opened, and the furthest byte read.
  uint64_t openedSize_ = 0;
  uint64_t furthest_ = 0;
  bool failed_ = false;
  bool bad_ = false;
  int loadError_ = 0;
};

#endif  // VANDRY_BASE_INPUT_STREAM_H_
