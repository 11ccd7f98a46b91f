/*
 * Tests the file-system helpers against real files in temporary directories: how each kind of
 * entry under a packet name is listed and opened, and how a file's identity changes once it grows,
 * is replaced by a rename or is removed.
 */
#include "base/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tests/test_util.h"

namespace {

// Every kind of entry a remote system or an archive could leave under a
// packet name, and what listing and opening make of it.
TEST(FileSystemTest, OnlyRegularFilesAreOpenedAndNoneBlocks) {
  TempDir dir;
  TempDir outside;
  writeFile(outside.file("target"), "outside");
  writeFile(dir.file("file"), "packet");
  // The link, dangling link, directory link and FIFO must each be listed as neither regular nor
  // directory and refused with kNotRegularFile; the FIFO open must return at once instead of
  // waiting for a writer.
  ASSERT_EQ(symlink(outside.file("target").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent", dir.file("dangling").c_str()), 0);
  ASSERT_EQ(symlink(dir.path().c_str(), dir.file("dirlink").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
  struct Case {
    const char* name;
    bool regular;
    bool directory;
  } cases[] = {
      {"file", true, false},      {"link", false, false}, {"dangling", false, false},
      {"dirlink", false, false},  {"fifo", false, false}, {"sub", false, true},
  };
  std::vector<DirectoryEntry> entries = listDirectory(dir.path());
  ASSERT_EQ(entries.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const DirectoryEntry& e) { return e.name == c.name; });
    ASSERT_NE(it, entries.end());
    EXPECT_EQ(it->isRegular, c.regular);
    EXPECT_EQ(it->isDirectory, c.directory);
    FileIdentity identity;
    int fd = openRegularFile(dir.file(c.name), identity);
    if (c.regular) {
      ASSERT_GE(fd, 0);
      // 6 is the length of "packet", so the identity carries the size the file had when opened.
      EXPECT_EQ(identity.size, 6u);
      close(fd);
    } else {
      EXPECT_EQ(fd, kNotRegularFile);
    }
  }
  FileIdentity identity;
  // A missing name fails the open itself: -1 with errno set, not kNotRegularFile.
  EXPECT_EQ(openRegularFile(dir.file("missing"), identity), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(FileSystemTest, SameFileMeansSameInodeAndSize) {
  TempDir dir;
  const std::string path = dir.file("a.pkt");
  writeFile(path, "packet");
  FileIdentity read;
  int fd = openRegularFile(path, read);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_TRUE(isSameFile(path, read));

  writeFile(path, "packet and more");  // the same inode, grown
  EXPECT_FALSE(isSameFile(path, read));
  // Identity compares only device, inode and size, so the same inode back at its old size matches
  // again.
  writeFile(path, "packet");
  EXPECT_TRUE(isSameFile(path, read));

  // The size is the same, but the rename puts a different inode under the name, so it no longer
  // matches.
  writeFile(dir.file("new"), "packet");  // same size, renamed into place
  ASSERT_EQ(rename(dir.file("new").c_str(), path.c_str()), 0);
  EXPECT_FALSE(isSameFile(path, read));

  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_FALSE(isSameFile(path, read));
}

}  // namespace
