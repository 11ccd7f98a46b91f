#include "driver/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace {

void doNothing(int) {}

// Ends a blocking flock once the wait limit is reached: a timer sends a
// signal whose handler does nothing, installed without SA_RESTART, so the
// flock returns with EINTR. After the limit it fires again every tenth of a
// second, in case the first came just before the flock began to wait. The
// signal's handler and mask are restored when the wait ends, and SIGALRM is
// left alone for whoever runs the program.
class WaitTimer {
 public:
  explicit WaitTimer(uint32_t seconds) {
    clock_gettime(CLOCK_MONOTONIC, &deadline_);
    deadline_.tv_sec += static_cast<time_t>(seconds);
    struct sigaction action {};
    action.sa_handler = doNothing;
    sigemptyset(&action.sa_mask);
    if (sigaction(signal(), &action, &oldAction_) != 0) return;
    handlerSet_ = true;
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal());
    if (sigprocmask(SIG_UNBLOCK, &unblock, &oldMask_) != 0) return;
    maskSet_ = true;
    struct sigevent event {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = signal();
    if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) return;
    armed_ = true;
    struct itimerspec schedule {};
    schedule.it_value = deadline_;
    schedule.it_interval.tv_nsec = 100'000'000;
    if (timer_settime(timer_, TIMER_ABSTIME, &schedule, nullptr) != 0) {
      timer_delete(timer_);
      armed_ = false;
    }
  }
  ~WaitTimer() {
    if (armed_) timer_delete(timer_);
    if (maskSet_) sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
    if (handlerSet_) sigaction(signal(), &oldAction_, nullptr);
  }
  WaitTimer(const WaitTimer&) = delete;
  WaitTimer& operator=(const WaitTimer&) = delete;

  // False when the timer could not be set up: a blocking flock would then
  // never end, so the caller tries again and again instead.
  bool armed() const { return armed_; }
  bool expired() const {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline_.tv_sec ||
           (now.tv_sec == deadline_.tv_sec && now.tv_nsec >= deadline_.tv_nsec);
  }

 private:
  static int signal() { return SIGRTMIN; }

  struct timespec deadline_ {};
  struct sigaction oldAction_ {};
  sigset_t oldMask_{};
  timer_t timer_{};
  bool handlerSet_ = false;
  bool maskSet_ = false;
  bool armed_ = false;
};

}  // namespace

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

DirectoryLock::Outcome DirectoryLock::lock(const std::string& directory, Mode mode,
                                           uint32_t waitSeconds,
                                           const std::function<void()>& beforeWaiting) {
  const std::string path = directory + "/" + kFileName;
  // Read-only is enough for either kind of flock. O_NONBLOCK: a FIFO put at
  // the name opens at once and is refused below instead of stalling the run.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error_ = errno;
    return Outcome::kRefused;
  }
  auto refuse = [this](int error) {
    error_ = error;
    ::close(fd_);
    fd_ = -1;
    return Outcome::kRefused;
  };
  struct stat st;
  if (fstat(fd_, &st) != 0) return refuse(errno);
  if (!S_ISREG(st.st_mode)) return refuse(EINVAL);
  // A lock file that others may open is a lock that others may hold.
  if ((st.st_mode & 077) != 0 && st.st_uid == geteuid()) fchmod(fd_, 0600);

  const int operation = mode == Mode::kShared ? LOCK_SH : LOCK_EX;
  int result;
  while ((result = ::flock(fd_, operation | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (result == 0) return Outcome::kTaken;
  if (errno != EWOULDBLOCK) return refuse(errno);

  beforeWaiting();
  if (waitSeconds == 0) {
    while ((result = ::flock(fd_, operation)) != 0 && errno == EINTR) {
    }
    return result == 0 ? Outcome::kWaited : refuse(errno);
  }
  WaitTimer timer(waitSeconds);
  const int wait = timer.armed() ? operation : operation | LOCK_NB;
  for (;;) {
    if (::flock(fd_, wait) == 0) return Outcome::kWaited;
    if (errno != EINTR && errno != EWOULDBLOCK) return refuse(errno);
    if (timer.expired()) break;
    if (!timer.armed()) {
      struct timespec pause {0, 100'000'000};
      nanosleep(&pause, nullptr);
    }
  }
  ::close(fd_);
  fd_ = -1;
  return Outcome::kGaveUp;
}
