#include "packet/taken_seconds.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "packet/packet_writer.h"
#include "tests/test_util.h"

namespace {

TEST(TakenSecondsTest, StepsOverMergedRunsOfTakenSeconds) {
  TakenSeconds taken;
  for (time_t t : {10, 12, 11, 20, 14, 13, 9}) taken.take(t);  // 9..14 and 20
  EXPECT_EQ(taken.firstFreeFrom(5), 5);
  EXPECT_EQ(taken.firstFreeFrom(9), 15);
  EXPECT_EQ(taken.firstFreeFrom(12), 15);
  EXPECT_EQ(taken.firstFreeFrom(15), 15);
  EXPECT_EQ(taken.firstFreeFrom(20), 21);
  taken.take(12);  // again: no change
  taken.take(16);
  taken.take(15);
  EXPECT_EQ(taken.firstFreeFrom(9), 17);
  taken.takeRange(17, 20);  // joins 9..16 and 20
  EXPECT_EQ(taken.firstFreeFrom(9), 21);
  taken.takeRange(30, 40);
  taken.takeRange(25, 31);
  EXPECT_EQ(taken.firstFreeFrom(25), 40);
  EXPECT_EQ(taken.firstFreeFrom(22), 22);
}

// The run's record only saves tests: a search that knows the names it took
// gives exactly the names the plain search gives, over many packets whose
// searches start at seconds going back and forth, with foreign files about.
TEST(TakenSecondsTest, NameSearchGivesTheSameNamesAsTestingEveryName) {
  setenv("TZ", "UTC", 1);
  tzset();
  TempDir dir;
  const time_t base = 1700000000;  // 14th, 22:13:20 UTC
  for (const char* foreign : {"14221325.pkt", "14221400.pkt", "14221401.pkt", "14221330.pk$"})
    writeFile(dir.file(foreign), "");
  TakenSeconds taken;
  for (int i = 0; i < 400; ++i) {
    time_t plain = base + (i * 7) % 50;
    time_t known = plain;
    std::optional<std::string> expected = uniquePacketName(dir.path(), ".pkt", plain);
    std::optional<std::string> got = uniquePacketName(dir.path(), ".pkt", known, &taken);
    ASSERT_TRUE(expected && got) << i;
    ASSERT_EQ(*got, *expected) << i;
    ASSERT_EQ(known, plain) << i;
    writeFile(*got, "");
    taken.take(known - 1);
  }
}

// The search goes on past any number of taken names until every DDHHMMSS
// name has come up, which takes a year of seconds; the record makes the
// seconds the run took cost nothing to step over.
TEST(TakenSecondsTest, NameSearchGoesThroughTheWholeNameSpace) {
  setenv("TZ", "UTC", 1);
  tzset();
  TempDir dir;
  const time_t base = 1700000000;  // 14th, 22:13:20 UTC
  const time_t year = 366 * 86400;
  struct Case {
    time_t takenSeconds;  // from base on
    std::optional<time_t> found;
  } cases[] = {
      {20000, base + 20000},            // more than 10,000 packets
      {40 * 86400, base + 40 * 86400},  // past a month, where names come round
      {year - 1, base + year - 1},      // the last second of the search
      {year, std::nullopt},             // every name taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.takenSeconds);
    TakenSeconds taken;
    taken.takeRange(base, base + c.takenSeconds);
    time_t t = base;
    errno = 1234;
    std::optional<std::string> name = uniquePacketName(dir.path(), ".pkt", t, &taken);
    if (!c.found) {
      EXPECT_FALSE(name);
      EXPECT_EQ(errno, 1234);
      continue;
    }
    ASSERT_TRUE(name);
    struct tm local;
    gmtime_r(&*c.found, &local);
    char stamp[16];
    strftime(stamp, sizeof stamp, "%d%H%M%S", &local);
    EXPECT_EQ(*name, dir.file(std::string(stamp) + ".pkt"));
    EXPECT_EQ(t, *c.found + 1);
  }
}

// Names found taken on disk join the record, so the next search of the run
// steps over them without testing them again; a directory that cannot be
// searched at all ends the search at its first name.
TEST(TakenSecondsTest, NamesFoundTakenAreRecordedAndAnUnsearchableDirectoryStopsAtOnce) {
  setenv("TZ", "UTC", 1);
  tzset();
  TempDir dir;
  const time_t base = 1700000000;
  for (const char* foreign : {"14221320.pkt", "14221321.pkt"}) writeFile(dir.file(foreign), "");
  TakenSeconds taken;
  time_t t = base;
  ASSERT_EQ(uniquePacketName(dir.path(), ".pkt", t, &taken), dir.file("14221322.pkt"));
  EXPECT_EQ(taken.firstFreeFrom(base), base + 2);

  writeFile(dir.file("plain"), "");
  TakenSeconds none;
  t = base;
  errno = 1234;
  EXPECT_FALSE(uniquePacketName(dir.file("plain"), ".pkt", t, &none));
  EXPECT_EQ(errno, 1234);
  EXPECT_EQ(t, base + 1);
  EXPECT_EQ(none.firstFreeFrom(base), base);
}

}  // namespace
