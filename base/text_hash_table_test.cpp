#include "base/text_hash_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/packet_builder.h"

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

// The table's rules written out the plain way, with removal walking each
// re-seated key's probe path slot by slot: the reference that the table's
// faster removal must match slot for slot.
struct PlainTable {
  size_t n = 5;
  std::vector<std::optional<std::string>> slots = std::vector<std::optional<std::string>>(10);
  size_t count = 0;

  size_t lookup(const std::string& key) {
    if (count >= slots.size()) rebuild(slots.empty() ? 1 : slots.size());
    size_t i = pjwHash(key) % slots.size();
    while (slots[i] && *slots[i] != key) i = (i + 1) % slots.size();
    return i;
  }
  void rebuild(size_t newN) {
    std::vector<std::optional<std::string>> old = std::move(slots);
    n = newN;
    slots.assign(2 * newN, std::nullopt);
    count = 0;
    for (auto& key : old)
      if (key) {
        slots[lookup(*key)] = *key;
        ++count;
      }
  }
  void insert(const std::string& key) {
    size_t i = lookup(key);
    if (slots[i]) return;
    slots[i] = key;
    if (++count > n * 140 / 100) rebuild(count);
  }
  void remove(const std::string& key) {
    size_t i = lookup(key);
    if (!slots[i]) return;
    slots[i].reset();
    --count;
    const size_t size = slots.size();
    size_t run = 0;
    for (size_t j = (i + 1) % size; run < size && slots[j]; j = (j + 1) % size) ++run;
    for (size_t k = 1, j = (i + 1) % size; k <= run; ++k, j = (j + 1) % size)
      for (size_t p = pjwHash(*slots[j]) % size; p != j; p = (p + 1) % size)
        if (!slots[p]) {
          slots[p] = std::move(slots[j]);
          slots[j].reset();
          break;
        }
    if (count < n * 60 / 100) rebuild(count);
  }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& key : slots)
      if (key) out.push_back(*key);
    return out;
  }
};

TEST(TextHashTableTest, RemovalReseatsAsThePlainRuleDoes) {
  // Keys numbered in order hash into long runs; random ones do not. Slots
  // reported as moved must follow the keys.
  std::mt19937 random(3);
  for (int trial = 0; trial < 6; ++trial) {
    TextHashTable<std::string> table(5);
    PlainTable plain;
    std::vector<std::string> present;
    for (int step = 0; step < 3000; ++step) {
      const bool insert = present.empty() || static_cast<int>(random() % 100) < 60 - (trial % 3) * 10;
      if (insert) {
        std::string key = trial < 3 ? "AREA" + std::to_string(random() % 5000)
                                    : std::string(1 + random() % 6, static_cast<char>('a' + random() % 3));
        table.findOrInsert(key) = key;
        plain.insert(key);
        present.push_back(key);
      } else {
        const size_t at = random() % present.size();
        const std::string key = present[at];
        present.erase(present.begin() + static_cast<std::ptrdiff_t>(at));
        table.remove(key, [&](size_t from, size_t to) {
          ASSERT_EQ(table.keyAt(to), table.valueAt(to));
          (void)from;
        });
        plain.remove(key);
      }
      ASSERT_EQ(table.keys(), plain.keys()) << "trial " << trial << ", step " << step;
    }
    EXPECT_FALSE(table.flooded());
  }
}

// Names from real feeds keep the table's rules however many there are.
TEST(TextHashTableTest, OrdinaryNamesNeverSwitchTheLayout) {
  std::mt19937 random(5);
  TextHashTable<int> table(100);
  std::vector<std::string> present;
  for (int step = 0; step < 100000; ++step) {
    if (present.empty() || random() % 3 != 0) {
      std::string key = "R" + std::to_string(random() % 4) + ".";
      for (int i = 0; i < 8; ++i) key += static_cast<char>('A' + random() % 26);
      table.findOrInsert(key);
      present.push_back(key);
    } else {
      const size_t at = random() % present.size();
      table.remove(present[at]);
      present[at] = present.back();
      present.pop_back();
    }
  }
  EXPECT_FALSE(table.flooded());
}

// Names chosen so that their hashes collide: the table gives up its rules
// long before their cluster makes lookups slow, says so in the process's
// count, and from then on keeps the order the keys had and adds new keys
// after them in order of arrival, without re-seating any key.
TEST(TextHashTableTest, CollidingNamesSwitchEarlyToArrivalOrderAndLoseNothing) {
  const std::vector<std::string> names = collidingNames(30000);
  for (const std::string& name : names) ASSERT_EQ(pjwHash(name), pjwHash(names[0])) << name;
  const uint64_t switchesBefore = floodedCount();
  TextHashTable<size_t> table(5);
  size_t switchedAt = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    table.findOrInsert(names[i]) = i;
    if (switchedAt == 0 && table.flooded()) switchedAt = i;
  }
  ASSERT_GT(switchedAt, 0u);
  // A cluster of k keys costs about k*k/2 steps to build, so the allowance
  // of 2^20 steps is spent by about 1,500 keys.
  EXPECT_LT(switchedAt, 2000u);
  EXPECT_EQ(floodedCount(), switchesBefore + 1);
  std::vector<std::string> walk = table.keys();
  ASSERT_EQ(walk.size(), names.size());
  EXPECT_TRUE(std::equal(names.begin() + static_cast<std::ptrdiff_t>(switchedAt), names.end(),
                         walk.end() - static_cast<std::ptrdiff_t>(names.size() - switchedAt)));

  // Removals leave every other key where it stands.
  const uint64_t rebuilds = table.rebuildCount();
  const size_t slotOfLast = table.findOrInsertSlot(names.back());
  for (size_t i = 0; i < names.size(); i += 3)
    table.remove(names[i], [](size_t, size_t) { FAIL() << "a key was re-seated"; });
  EXPECT_EQ(table.rebuildCount(), rebuilds);
  EXPECT_EQ(table.findOrInsertSlot(names.back()), slotOfLast);
  for (size_t i = 0; i < names.size(); ++i) {
    size_t* value = table.find(names[i]);
    if (i % 3 == 0) {
      EXPECT_EQ(value, nullptr) << i;
    } else {
      ASSERT_NE(value, nullptr) << i;
      EXPECT_EQ(*value, i);
    }
  }
  // A key put back goes after all others; the rest keep their order.
  std::vector<std::string> expected;
  for (const std::string& key : table.keys()) expected.push_back(key);
  for (size_t i = 0; i < names.size(); i += 3) {
    table.findOrInsert(names[i]) = i;
    expected.push_back(names[i]);
  }
  EXPECT_EQ(table.keys(), expected);
  EXPECT_EQ(table.count(), names.size());
  EXPECT_EQ(*table.find(names[3]), 3u);
}

}  // namespace
