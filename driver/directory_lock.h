// DirectoryLock: an exclusive flock on the packet directory itself, held for
// the whole run, so that two runs started on one directory (by a mailer's
// event, cron and a path unit at once) never read the same packets. No lock
// file is made: nothing is left behind after a crash, and the kernel drops
// the lock when the process ends, however it ends.
#ifndef VANDRY_DRIVER_DIRECTORY_LOCK_H_
#define VANDRY_DRIVER_DIRECTORY_LOCK_H_

#include <functional>
#include <string>

class DirectoryLock {
 public:
  enum class Outcome { kTaken, kWaited, kRefused };

  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Locks `directory`, opened read-only and close-on-exec, so that a child
  // program does not inherit the lock. When another process holds it, calls
  // beforeWaiting once and then waits until it is released. kRefused when the
  // directory cannot be opened or its file system does not lock (some network
  // file systems); error() then holds the cause and nothing is locked.
  Outcome lock(const std::string& directory, const std::function<void()>& beforeWaiting);
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

#endif  // VANDRY_DRIVER_DIRECTORY_LOCK_H_
