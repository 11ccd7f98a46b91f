#include "driver/directory_lock.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/test_util.h"

// Waiting for another holder is shown end to end (tests/directory_lock_e2e_test.cpp);
// a refused lock cannot be brought about there.
TEST(DirectoryLockTest, DirectoryThatCannotBeOpenedIsRefused) {
  TempDir dir;
  writeFile(dir.file("file"), "x");
  struct Case {
    std::string path;
    int error;
  } cases[] = {{dir.file("missing"), ENOENT}, {dir.file("file"), ENOTDIR}};
  for (const Case& c : cases) {
    DirectoryLock lock;
    EXPECT_EQ(lock.lock(c.path, [] { ADD_FAILURE() << "waited"; }),
              DirectoryLock::Outcome::kRefused);
    EXPECT_EQ(lock.error(), c.error) << c.path;
  }
}
