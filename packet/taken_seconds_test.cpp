#include "packet/taken_seconds.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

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

TEST(TakenSecondsTest, NoFreeNameWhenTheRunTookTenThousandSeconds) {
  TempDir dir;
  TakenSeconds taken;
  for (time_t t = 100; t < 100 + 9999; ++t) taken.take(t);
  time_t t = 100;
  std::optional<std::string> last = uniquePacketName(dir.path(), ".pkt", t, &taken);
  ASSERT_TRUE(last);  // the 10000th second is still free
  taken.take(t - 1);
  t = 100;
  errno = 1234;
  EXPECT_FALSE(uniquePacketName(dir.path(), ".pkt", t, &taken));
  EXPECT_EQ(errno, 1234);
}

}  // namespace
