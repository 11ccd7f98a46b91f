#include "packet/slot_max_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

TEST(SlotMaxIndexTest, FindsTheFirstSlotWithTheGreatestNumber) {
  // Against a plain walk, over slot counts that are and are not powers of
  // two, with many ties and with numbers that fall again.
  std::mt19937 random(5);
  for (size_t slots : {1u, 2u, 3u, 10u, 64u, 200u}) {
    SlotMaxIndex index;
    index.assign(slots);
    std::vector<uint32_t> plain(slots, 0);
    EXPECT_EQ(index.firstMax(), 0u);
    for (int step = 0; step < 2000; ++step) {
      const size_t slot = random() % slots;
      const uint32_t value = random() % 4;
      index.set(slot, value);
      plain[slot] = value;
      const size_t expected = std::max_element(plain.begin(), plain.end()) - plain.begin();
      ASSERT_EQ(index.firstMax(), expected) << slots << " slots, step " << step;
      ASSERT_EQ(index.get(slot), value);
    }
  }
}

}  // namespace
