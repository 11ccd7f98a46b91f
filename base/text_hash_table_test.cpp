#include "base/text_hash_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TextHashTableTest, PjwHashTakesBytesAsSigned) {
  EXPECT_EQ(pjwHash(""), 0u);
  EXPECT_EQ(pjwHash("a"), 97u);
  EXPECT_EQ(pjwHash("ab"), 97u * 16 + 98);
  // 0xE9 counts as -23: 0xFFFFFFE9, whose top nibble is then folded back.
  EXPECT_EQ(pjwHash("\xE9"), 0x0FFFFF19u);
  // Long keys fold the top nibble back in.
  uint32_t h = 0;
  for (char c : std::string("abcdefghij")) {
    h = (h << 4) + static_cast<uint32_t>(c);
    if (uint32_t g = h & 0xF0000000u) h = h ^ (g >> 24) ^ g;
  }
  EXPECT_EQ(pjwHash("abcdefghij"), h);
}

TEST(TextHashTableTest, GrowsAtFixedCounts) {
  TextHashTable<int> t(5);
  EXPECT_EQ(t.slotCount(), 10u);
  std::vector<size_t> slotsAfter;
  for (int i = 1; i <= 12; ++i) {
    t.findOrInsert("key" + std::to_string(i)) = i;
    slotsAfter.push_back(t.slotCount());
  }
  EXPECT_EQ(slotsAfter[6], 10u);   // 7 keys
  EXPECT_EQ(slotsAfter[7], 16u);   // the 8th key: n = 8
  EXPECT_EQ(slotsAfter[10], 16u);  // 11 keys
  EXPECT_EQ(slotsAfter[11], 24u);  // the 12th key: n = 12
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(*t.find("key" + std::to_string(i)), i);
  EXPECT_EQ(t.count(), 12u);
}

TEST(TextHashTableTest, WalkFollowsSlotsAndRemovalReseats) {
  // In 10 slots "a" (97) and "k" (107) share home slot 7; "u" (117) too.
  TextHashTable<int> t(5);
  t.findOrInsert("k") = 1;
  t.findOrInsert("a") = 2;
  t.findOrInsert("u") = 3;
  t.findOrInsert("b") = 4;  // home 8, but 8 and 9 are taken: wraps to 0
  EXPECT_EQ(t.keys(), (std::vector<std::string>{"b", "k", "a", "u"}));
  t.remove("k");
  // "a" moves into its home slot 7, "u" to 8, "b" to 9.
  EXPECT_EQ(t.keys(), (std::vector<std::string>{"a", "u", "b"}));
  EXPECT_EQ(*t.find("b"), 4);
  EXPECT_EQ(t.find("k"), nullptr);
}

TEST(TextHashTableTest, ShrinksAndKeysAreCaseSensitive) {
  TextHashTable<int> t(5);
  t.findOrInsert("Area");
  t.findOrInsert("AREA");
  t.findOrInsert("x");
  EXPECT_EQ(t.count(), 3u);
  t.remove("x");  // 2 < 5*60/100 = 3: rebuilt for n = 2
  EXPECT_EQ(t.slotCount(), 4u);
  EXPECT_TRUE(t.contains("Area"));
  EXPECT_TRUE(t.contains("AREA"));
  t.remove("Area");
  t.remove("AREA");
  EXPECT_EQ(t.slotCount(), 0u);
  t.findOrInsert("again") = 7;  // a table without slots counts as full
  EXPECT_EQ(*t.find("again"), 7);
}

}  // namespace
