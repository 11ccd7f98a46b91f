/*
 * Checks statisticsLines on a table of counts. The rate appears only when seconds is not 0 and is
 * the whole quotient: 10 in 3 seconds gives 3/sec, and 2 in 5 gives 0/sec. The largest uint32_t
 * values print in full.
 */
#include "driver/run_driver.h"

#include <gtest/gtest.h>

TEST(RunDriverTest, StatisticsLines) {
  struct Case {
    uint32_t read, seconds, splitMessages, splitParts;
    const char* processed;
    const char* split;
  } cases[] = {
      {0, 0, 0, 0, "0 messages were processed in 0 seconds.", "0 messages were split into 0 parts."},
      {1500, 0, 2, 5, "1500 messages were processed in 0 seconds.",
       "2 messages were split into 5 parts."},
      {10, 3, 0, 0, "10 messages were processed in 3 seconds. (3/sec)",
       "0 messages were split into 0 parts."},
      {2, 5, 0, 0, "2 messages were processed in 5 seconds. (0/sec)",
       "0 messages were split into 0 parts."},
      {4294967295u, 1, 4294967295u, 4294967295u,
       "4294967295 messages were processed in 1 seconds. (4294967295/sec)",
       "4294967295 messages were split into 4294967295 parts."},
  };
  for (const Case& c : cases) {
    StatisticsLines lines = statisticsLines(c.read, c.seconds, c.splitMessages, c.splitParts);
    EXPECT_EQ(lines.processed, c.processed);
    EXPECT_EQ(lines.split, c.split);
  }
}
