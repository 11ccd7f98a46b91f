// ReportFile: where the run report's lines go, a file opened for appending
// or standard output. Each line goes out whole with one write, so lines of
// runs that share a report file never interleave and a reader sees only
// whole lines; the file is synced once when the run ends.
#ifndef VANDRY_BASE_REPORT_FILE_H_
#define VANDRY_BASE_REPORT_FILE_H_

#include <string>
#include <string_view>

class ReportFile {
 public:
  ReportFile() = default;
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // Opens path for appending, creating it with mode 0600. A symbolic link
  // in the last place is not followed: the report may lie in a directory
  // others can write. False with errno set on failure.
  bool open(const std::string& path);
  // Writes the report on standard output instead.
  void useStandardOutput();

  bool isOpen() const { return fd_ >= 0; }

  // Writes the line and its newline with one write. False with errno set
  // when that failed; the line is then lost (a report file is cut back to
  // where it ended, so no half line stays), the report goes on.
  bool writeLine(std::string_view line);

  // Syncs a report file to disk (standard output is left alone).
  void sync();

 private:
  int fd_ = -1;
  bool owned_ = false;
};

#endif  // VANDRY_BASE_REPORT_FILE_H_
