/*
 * Tests ReportFile against real files in a temporary directory. It checks appending after existing
 * content, the 0600 mode of a file it creates, taking back a line cut short by a file size limit,
 * and refusing a symbolic link.
 */
#include "base/report_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tests/test_util.h"

namespace {

TEST(ReportFileTest, AppendsWholeLinesToAPrivateFile) {
  TempDir dir;
  const std::string path = dir.file("report");
  writeFile(path, "{\"earlier\":1}\n");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  {
    // The inner scope destroys the report, closing its descriptor, before the file is read back.
    ReportFile report;
    ASSERT_TRUE(report.open(path));
    EXPECT_TRUE(report.writeLine("{\"a\":1}"));
    EXPECT_TRUE(report.writeLine("{\"b\":2}"));
    report.sync();
  }
  EXPECT_EQ(readFile(path), "{\"earlier\":1}\n{\"a\":1}\n{\"b\":2}\n");

  // A new report file is its owner's alone.
  const std::string fresh = dir.file("fresh");
  ReportFile report;
  ASSERT_TRUE(report.open(fresh));
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ReportFileTest, ALineCutShortByAFullDiskIsTakenBack) {
  TempDir dir;
  const std::string path = dir.file("report");
  const std::string first = "{\"first\":1}";
  ReportFile report;
  ASSERT_TRUE(report.open(path));
  ASSERT_TRUE(report.writeLine(first));
  {
    // Room for the first line and half of the next: the kernel writes that
    // half and refuses the rest.
    FileSizeLimit limit(first.size() + 1 + 10);
    if (!limit.ok()) GTEST_SKIP() << "no file size limit here";
    // The first line took 12 bytes and the limit is 22, so 10 bytes of this line are written. The
    // next write fails with EFBIG, and those 10 bytes are cut off again.
    EXPECT_FALSE(report.writeLine("{\"second\":\"a line longer than the room left\"}"));
    EXPECT_EQ(errno, EFBIG);
  }
  EXPECT_EQ(readFile(path), first + "\n");
  // With the limit gone, appending goes on from the end that the truncation left.
  EXPECT_TRUE(report.writeLine("{\"third\":3}"));
  EXPECT_EQ(readFile(path), first + "\n{\"third\":3}\n");
}

TEST(ReportFileTest, NeverFollowsALink) {
  TempDir dir;
  writeFile(dir.file("target"), "kept\n");
  ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("report").c_str()), 0);
  ReportFile report;
  EXPECT_FALSE(report.open(dir.file("report")));
  // O_NOFOLLOW makes open fail with ELOOP, and the target is neither changed nor appended to.
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(report.isOpen());
  EXPECT_EQ(readFile(dir.file("target")), "kept\n");
}

}  // namespace
