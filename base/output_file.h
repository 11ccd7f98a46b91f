// OutputFile: a new file written through a large buffer, or in place.
//
// Files are created with O_EXCL and mode 0600, so an existing file is never
// truncated or reused. close() flushes, fsyncs and closes, so a file that
// closed without error is on disk. A failed write makes the file failed for
// good; later writes are dropped and close() reports the failure.
//
// write() copies small pieces into the buffer. writeInPlace() copies
// nothing: it notes where the bytes are, and a flush hands the buffer and
// every noted piece to the kernel in order with gathered writes (writev),
// so that a message's bytes are copied in user space only once, when they
// are read. Both end up in the file in the order they were written.
#ifndef VANDRY_BASE_OUTPUT_FILE_H_
#define VANDRY_BASE_OUTPUT_FILE_H_

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates path exclusively. Returns false with errno set when it exists or
  // cannot be made; the file is then not open and counts as failed.
  bool create(const std::string& path);

  bool isOpen() const { return fd_ >= 0; }

  bool failed() const { return failed_; }

  void write(const void* data, size_t n);
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }

  // Adds bytes to the file without copying them: they must stay as they are
  // until the next flush(), close() or abandon(). A flush may come sooner,
  // when many pieces are waiting.
  void writeInPlace(std::string_view bytes);

  // Writes out the buffer and the pieces waiting, without a sync. Returns
  // false (errno set) when the file is failed.
  bool flush();

  // Writes out the buffer, fsyncs and closes. Returns false (errno set) when
  // any write, the sync or the close failed. Not open: returns !failed().
  bool close();

  // Closes the descriptor at once, dropping whatever the buffer still holds.
  void abandon();

 private:
  // Writes every pending piece, going on after short writes. False when a
  // write failed; the file is then failed.
  bool writePending();
  // The file is failed: notes the error of a write attempt.
  void refuse();

  int fd_ = -1;
  bool failed_ = false;
  int savedErrno_ = 0;
  // Copied bytes; the pieces of pending_ that lie in it end at used_.
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  // What is still to be written, in file order: stretches of buffer_ and
  // pieces written in place.
  std::vector<iovec> pending_;
};

// fsyncs the directory itself, so that names created or renamed in it are on
// disk. Returns false with errno set on failure.
bool syncDirectory(const std::string& directory);

#endif  // VANDRY_BASE_OUTPUT_FILE_H_
