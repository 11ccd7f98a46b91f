#include "driver/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

DirectoryLock::Outcome DirectoryLock::lock(const std::string& directory,
                                           const std::function<void()>& beforeWaiting) {
  fd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    return Outcome::kRefused;
  }
  Outcome outcome = Outcome::kTaken;
  int result;
  while ((result = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (result != 0 && errno == EWOULDBLOCK) {
    beforeWaiting();
    outcome = Outcome::kWaited;
    while ((result = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
  }
  if (result != 0) {
    error_ = errno;
    ::close(fd_);
    fd_ = -1;
    return Outcome::kRefused;
  }
  return outcome;
}
