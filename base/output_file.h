// OutputFile: a new file written through a large buffer.
//
// Files are created with O_EXCL and mode 0600, so an existing file is never
// truncated or reused. close() flushes, fsyncs and closes, so a file that
// closed without error is on disk. A failed write makes the file failed for
// good; later writes are dropped and close() reports the failure.
#ifndef VANDRY_BASE_OUTPUT_FILE_H_
#define VANDRY_BASE_OUTPUT_FILE_H_

#include <sys/types.h>

#include <cstddef>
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

  // Writes out the buffer, fsyncs and closes. Returns false (errno set) when
  // any write, the sync or the close failed. Not open: returns !failed().
  bool close();

  // Closes the descriptor at once, dropping whatever the buffer still holds.
  void abandon();

 private:
  bool flushBuffer();

  int fd_ = -1;
  bool failed_ = false;
  int savedErrno_ = 0;
  std::vector<char> buffer_;
};

// fsyncs the directory itself, so that names created or renamed in it are on
// disk. Returns false with errno set on failure.
bool syncDirectory(const std::string& directory);

#endif  // VANDRY_BASE_OUTPUT_FILE_H_
