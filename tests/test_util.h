// Helpers for tests that work on files and run the built program.
#ifndef VANDRY_TESTS_TEST_UTIL_H_
#define VANDRY_TESTS_TEST_UTIL_H_

#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
// Names of the entries of a directory, sorted: not "." and "..", nor
// vandry.lock, the lock file that every run keeps in its packet directory.
std::vector<std::string> directoryNames(const std::string& path);

struct ProgramResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct ProgramRun {
  std::vector<std::string> args;  // without the program name
  // Environment entries "NAME=value". PATH, TZ=UTC and LC_ALL=C are given
  // unless listed here; nothing else of the test's environment is passed on
  // except ASAN_OPTIONS and UBSAN_OPTIONS.
  std::vector<std::string> env;
  std::string cwd;        // empty: the test's own directory
  std::string argv0;      // empty: the binary's path
  // >= 0: the program runs as this user, with the group of the same number
  // and no supplementary groups (the test must run as root to do that).
  int uid = -1;
  // > 0: the program is ended by SIGALRM (status 142) after this long, so
  // a run that hangs fails its test instead of stalling the suite.
  unsigned timeoutSeconds = 0;
};

// True when this process may run programs as another user (runs as root).
bool canRunAsOtherUser();

// Takes the rights to change user and groups from this process, as a
// confined service manager or container may have done; for a forked child
// that is to show what a root without them does. False when refused.
bool dropSetIdRights();

ProgramResult runProgram(const std::string& binary, const ProgramRun& run);

// The file size limit makes the kernel cut a write short where it crosses
// the limit and refuse the next one with EFBIG: a real short write followed
// by a failing one, as a disk that fills up gives them.
class FileSizeLimit {
 public:
  // Sets the limit for this process, with SIGXFSZ ignored, until destroyed.
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = SIG_DFL;
  bool ok_ = false;
};

#endif  // VANDRY_TESTS_TEST_UTIL_H_
