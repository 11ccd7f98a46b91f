#include "base/run_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/test_util.h"

namespace {

// Runs the body with TZ set to zone, restoring the previous zone afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace

TEST(RunLogTest, PrefixIsLocalTimeWithEnglishMonth) {
  // 2026-02-01 09:05:03 UTC.
  const time_t t = 1769936703;
  struct Case {
    const char* zone;
    const char* prefix;
  } cases[] = {
      {"UTC0", "  01 Feb 09:05:03 VNDR "},
      {"CET-1", "  01 Feb 10:05:03 VNDR "},
      {"EST5", "  01 Feb 04:05:03 VNDR "},
      {"XXX10", "  31 Jan 23:05:03 VNDR "},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(RunLog::logPrefix(t), c.prefix) << c.zone;
  }
  ScopedTimeZone zone("UTC0");
  EXPECT_EQ(RunLog::logPrefix(1767225599), "  31 Dec 23:59:59 VNDR ");
  EXPECT_EQ(RunLog::logPrefix(1767225600), "  01 Jan 00:00:00 VNDR ");
  EXPECT_EQ(RunLog::logPrefix(t).size(), 23u);
}

// A link at the log's name, to a file or to a name yet to be made, is never
// followed: the run goes on without its log and the target stays as it was.
TEST(RunLogTest, LogIsNeverOpenedThroughALink) {
  TempDir dir;
  writeFile(dir.file("target"), "kept");
  ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("log").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("made").c_str(), dir.file("log2").c_str()), 0);
  for (const char* name : {"log", "log2"}) {
    EXPECT_FALSE(RunLog::openLog(dir.file(name))) << name;
    EXPECT_FALSE(RunLog::isLogOpen());
  }
  EXPECT_EQ(readFile(dir.file("target")), "kept");
  EXPECT_FALSE(fileExists(dir.file("made")));
}
