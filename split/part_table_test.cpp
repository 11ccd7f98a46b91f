#include "split/part_table.h"

#include <gtest/gtest.h>

#include "split/message_split.h"
#include "split/split_kludge.h"
#include "tests/message_fixture.h"

namespace {

// The parts of a long echomail message split by 8000 bytes, read back and
// recognised as the window hands them over; subject names the set.
std::vector<Message> partsOf(uint32_t number, const std::string& subject) {
  std::string body = "AREA:ECHO\r\x01MSGID: 1:2/3 1\r";
  for (int i = 0; i < 300; ++i) body += "line " + std::to_string(i) + std::string(50, '.') + "\r";
  MessageSpec fixture;
  fixture.subject = subject;
  fixture.body = body + "--- tear\r * Origin: x (1:2/3)\r";
  std::vector<Message> parts;
  for (const Message& part : splitMessage(messageOf(fixture), 8000, number)) {
    Message read = readMessage(packedBytes(part));
    EXPECT_TRUE(SplitKludge::recognise(read));
    parts.push_back(std::move(read));
  }
  EXPECT_EQ(parts.size(), 3u);
  return parts;
}

size_t packedSize(const Message& m) { return MessageHeader::kSize + m.stringsLength(); }

std::vector<std::string> subjects(const std::vector<Message>& messages) {
  std::vector<std::string> out;
  for (const Message& m : messages) out.emplace_back(m.subject());
  return out;
}

TEST(SplitPartTableTest, JoinsInAnyArrivalOrderAndKeepsOtherSetsApart) {
  std::vector<Message> x = partsOf(1, "x"), y = partsOf(2, "y");
  const size_t ySize = packedSize(y[0]);
  const size_t waiting = packedSize(x[2]) + ySize + packedSize(x[0]);
  SplitPartTable table;
  std::vector<Message> released;
  EXPECT_FALSE(table.add(x[2], released));
  EXPECT_FALSE(table.add(y[0], released));
  EXPECT_FALSE(table.add(x[0], released));
  EXPECT_EQ(table.setCount(), 2u);
  EXPECT_EQ(table.bytes(), waiting);
  Message last = x[1];
  ASSERT_TRUE(table.add(last, released));
  EXPECT_EQ(last.subject(), "x");
  EXPECT_NE(last.body().find("line 0"), std::string_view::npos);
  EXPECT_NE(last.body().find("line 299"), std::string_view::npos);
  EXPECT_TRUE(released.empty());
  EXPECT_EQ(table.setCount(), 1u);
  EXPECT_EQ(table.bytes(), ySize);
  // What is left at the end goes back as it came.
  table.releaseAll(released);
  EXPECT_EQ(subjects(released), (std::vector<std::string>{"y"}));
  EXPECT_EQ(table.bytes(), 0u);
  EXPECT_EQ(table.setCount(), 0u);
}

TEST(SplitPartTableTest, TheByteBoundPushesOutTheOldestSetsFirst) {
  std::vector<Message> x = partsOf(1, "x"), y = partsOf(2, "y"), z = partsOf(3, "z");
  // Room for three parts: the fourth pushes out x, the set that began first,
  // whole, although its part came last.
  const size_t bound = packedSize(x[0]) + packedSize(x[1]) + packedSize(y[0]) + 10;
  SplitPartTable table(bound);
  std::vector<Message> released;
  EXPECT_FALSE(table.add(x[0], released));
  EXPECT_FALSE(table.add(y[0], released));
  EXPECT_FALSE(table.add(x[1], released));
  EXPECT_TRUE(released.empty());
  EXPECT_FALSE(table.add(z[0], released));
  EXPECT_EQ(subjects(released), (std::vector<std::string>{"x", "2 x"}));
  EXPECT_LE(table.bytes(), bound);
  EXPECT_EQ(table.setCount(), 2u);
  // A part larger than the bound on its own empties the table and waits alone.
  SplitPartTable tiny(10);
  released.clear();
  EXPECT_FALSE(tiny.add(y[1], released));
  EXPECT_FALSE(tiny.add(z[1], released));
  EXPECT_EQ(subjects(released), (std::vector<std::string>{"2 y"}));
  EXPECT_EQ(tiny.setCount(), 1u);
}

TEST(SplitPartTableTest, ASetThatCannotJoinIsTriedOnceAndKeepsItsParts) {
  // Parts 1, 2 and 3 of 3 where part 1's SPLIT mark stands in the middle of
  // a line: the join fails once, and later parts are only filed.
  std::vector<Message> x = partsOf(1, "x");
  std::string strings = *x[0].strings;
  const size_t split = strings.find("\x01SPLIT:");
  ASSERT_NE(split, std::string::npos);
  strings.insert(split, "in the middle ");
  Message bad = readMessage(packedBytes(x[0]).substr(0, MessageHeader::kSize) + strings);
  ASSERT_TRUE(SplitKludge::recognise(bad));
  SplitPartTable table;
  std::vector<Message> released;
  EXPECT_FALSE(table.add(x[1], released));
  EXPECT_FALSE(table.add(x[2], released));
  EXPECT_FALSE(table.add(bad, released));
  EXPECT_EQ(table.setCount(), 1u);
  // A doubled part after the failed join is filed beside the others.
  Message again = x[2];
  EXPECT_FALSE(table.add(again, released));
  table.releaseAll(released);
  EXPECT_EQ(released.size(), 4u);
}

}  // namespace
