#include "base/run_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
