// DirectoryLock: an flock on the lock file "vandry.lock" in the packet
// directory, held for the whole run, so that two runs started on one
// directory (by a mailer's event, cron and a path unit at once) never read
// the same packets. The file is made once, readable and writable by its
// owner only, and never removed: a lock on the directory itself, or on a
// file that others may open, could be taken and kept by any local user, and
// a file that runs remove and make again could be lost to a race between
// them. The kernel drops the lock when the process ends, however it ends.
#ifndef VANDRY_DRIVER_DIRECTORY_LOCK_H_
#define VANDRY_DRIVER_DIRECTORY_LOCK_H_

#include <cstdint>
#include <functional>
#include <string>

class DirectoryLock {
 public:
  // The lock file's name within the packet directory. A tosser that must
  // not work on the directory while a run does takes the same lock
  // (flock <dir>/vandry.lock tosser ...).
  static constexpr const char* kFileName = "vandry.lock";

  // A run that changes the directory takes the lock exclusively; one that
  // only looks at it may share it with others that only look.
  enum class Mode { kExclusive, kShared };
  enum class Outcome { kTaken, kWaited, kGaveUp, kRefused };

  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Locks `directory` through its lock file, created when missing (never
  // through a symbolic link) and opened read-only and close-on-exec, so that
  // a child program does not inherit the lock. When another process holds
  // it, calls beforeWaiting once and then waits until it is released, at
  // most waitSeconds (0: for as long as it takes): kWaited, or kGaveUp when
  // the time ran out, holding nothing. kRefused when the lock file cannot be
  // opened (another user's, a link, not a regular file) or its file system
  // does not lock (some network file systems); error() then holds the cause
  // and nothing is locked.
  Outcome lock(const std::string& directory, Mode mode, uint32_t waitSeconds,
               const std::function<void()>& beforeWaiting);
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

#endif  // VANDRY_DRIVER_DIRECTORY_LOCK_H_
