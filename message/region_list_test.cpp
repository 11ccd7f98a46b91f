#include "message/region_list.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {
constexpr int64_t k4GiB = int64_t{1} << 32;

// A packet larger than 4 GiB is not written for this: the sums and the
// report line are where 32-bit values would wrap.
TEST(RegionListTest, TotalsAndReportLinesPastFourGiB) {
  const RegionList regions = {
      {"removed grunged date", k4GiB + 0x0e, 11, Region::kRemoved},
      {"inserted default date", k4GiB + 0x0e, 20, Region::kInserted},
      {"removed garbage", 0x84, k4GiB + 874, Region::kRemoved},
      {"removed garbage", 3 * k4GiB, 2 * k4GiB, Region::kRemoved},
  };
  const uint64_t total = removedTotal(regions);
  EXPECT_EQ(total, 3 * uint64_t(k4GiB) + 874 + 11);
  // Greater than any garbage limit the options can set.
  EXPECT_LT(uint64_t{UINT32_MAX}, total);

  EXPECT_EQ(regionLine(regions[0]), "removed grunged date; offset $10000000e to $100000018 (11 bytes)");
  EXPECT_EQ(regionLine(regions[2]), "removed garbage; offset $84 to $1000003ed (4294968170 bytes)");
  EXPECT_EQ(regionLine(regions[3]), "removed garbage; offset $300000000 to $4ffffffff (8589934592 bytes)");
}

TEST(RegionListTest, SmallRegionsAndInsertedOnes) {
  EXPECT_EQ(removedTotal({}), 0u);
  EXPECT_EQ(removedTotal({{"inserted default date", 14, 20, Region::kInserted}}), 0u);
  EXPECT_EQ(regionLine({"removed garbage", 0x84, 5, Region::kRemoved}),
            "removed garbage; offset $84 to $88 (5 bytes)");
  EXPECT_EQ(regionLine({"corrected grunged date", 0x52, 1, Region::kInserted}),
            "corrected grunged date; offset $52 to $52 (1 bytes)");
}
}  // namespace
