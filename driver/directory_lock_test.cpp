#include "driver/directory_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "tests/test_util.h"

namespace {

using Mode = DirectoryLock::Mode;
using Outcome = DirectoryLock::Outcome;

// Another holder of the lock file, the way a second run or a tosser under
// flock(1) holds it: flock locks belong to an open file, so one process can
// play both sides.
class OtherHolder {
 public:
  OtherHolder(const std::string& directory, int operation)
      : fd_(::open((directory + "/vandry.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600)) {
    EXPECT_EQ(::flock(fd_, operation | LOCK_NB), 0);
  }
  ~OtherHolder() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

TEST(DirectoryLockTest, LockFileIsMadeOwnerOnlyAndKept) {
  TempDir dir;
  const std::string file = dir.file("vandry.lock");
  {
    DirectoryLock lock;
    ASSERT_EQ(lock.lock(dir.path(), Mode::kExclusive, 0, [] { ADD_FAILURE() << "waited"; }),
              Outcome::kTaken);
  }
  struct stat st;
  ASSERT_EQ(lstat(file.c_str(), &st), 0);  // still there once the lock is gone
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // One made by hand for others to read is closed to them.
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  DirectoryLock again;
  EXPECT_EQ(again.lock(dir.path(), Mode::kExclusive, 0, [] {}), Outcome::kTaken);
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(DirectoryLockTest, LockFileThatCannotBeOpenedIsRefused) {
  TempDir outside;
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;  // puts something at vandry.lock
    const char* directory;                     // within the temporary directory
    int error;
  } cases[] = {
      {"missing directory", [](const TempDir&) {}, "missing", ENOENT},
      {"a file for the directory", [](const TempDir& d) { writeFile(d.file("file"), "x"); },
       "file", ENOTDIR},
      {"a link to a file that is not there yet",
       [&](const TempDir& d) {
         ASSERT_EQ(symlink(outside.file("made").c_str(), d.file("vandry.lock").c_str()), 0);
       },
       "", ELOOP},
      {"a FIFO", [](const TempDir& d) { ASSERT_EQ(mkfifo(d.file("vandry.lock").c_str(), 0600), 0); },
       "", EINVAL},
      {"a directory",
       [](const TempDir& d) { ASSERT_EQ(mkdir(d.file("vandry.lock").c_str(), 0700), 0); }, "",
       EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir);
    DirectoryLock lock;
    const std::string path = *c.directory ? dir.file(c.directory) : dir.path();
    EXPECT_EQ(lock.lock(path, Mode::kExclusive, 1, [] { ADD_FAILURE() << "waited"; }),
              Outcome::kRefused);
    EXPECT_EQ(lock.error(), c.error);
  }
  EXPECT_FALSE(fileExists(outside.file("made")));
}

// Shared locks go together; an exclusive one goes with no other. A wait
// ends when the holder lets go, or after the set time.
TEST(DirectoryLockTest, WaitsForAHolderAtMostTheSetTime) {
  struct Case {
    int holder;  // LOCK_SH or LOCK_EX
    Mode mode;
    uint32_t waitSeconds;
    bool holderLetsGo;
    Outcome outcome;
  } cases[] = {
      {LOCK_SH, Mode::kShared, 1, false, Outcome::kTaken},
      {LOCK_SH, Mode::kExclusive, 1, false, Outcome::kGaveUp},
      {LOCK_EX, Mode::kShared, 1, false, Outcome::kGaveUp},
      {LOCK_EX, Mode::kExclusive, 30, true, Outcome::kWaited},
      {LOCK_EX, Mode::kExclusive, 0, true, Outcome::kWaited},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.holder) + " " + std::to_string(c.waitSeconds));
    TempDir dir;
    OtherHolder holder(dir.path(), c.holder);
    std::thread lettingGo;
    int waits = 0;
    auto beforeWaiting = [&] {
      ++waits;
      if (c.holderLetsGo) {
        lettingGo = std::thread([&holder] {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          holder.release();
        });
      }
    };
    const auto start = std::chrono::steady_clock::now();
    DirectoryLock lock;
    EXPECT_EQ(lock.lock(dir.path(), c.mode, c.waitSeconds, beforeWaiting), c.outcome);
    const auto waited = std::chrono::steady_clock::now() - start;
    if (lettingGo.joinable()) lettingGo.join();
    EXPECT_EQ(waits, c.outcome == Outcome::kTaken ? 0 : 1);
    if (c.outcome == Outcome::kGaveUp) {
      EXPECT_GE(waited, std::chrono::seconds(1));
      EXPECT_LT(waited, std::chrono::seconds(5));
      // Given up means holding nothing: once the holder lets go, another
      // can take it at once.
      holder.release();
      OtherHolder after(dir.path(), LOCK_EX);
    }
    if (c.outcome == Outcome::kWaited) {
      EXPECT_LT(waited, std::chrono::seconds(10));
    }
  }
  // The timer's signal is left as it was found.
  struct sigaction action;
  ASSERT_EQ(sigaction(SIGRTMIN, nullptr, &action), 0);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
}
