#include "split/message_join.h"

#include <gtest/gtest.h>

#include <vector>

#include "split/split_kludge.h"
#include "tests/message_fixture.h"

namespace {

// A SPLIT line of the set "A" with the given part field.
std::string splitLine(const std::string& part, const std::string& number = "1") {
  std::string line = "\x01SPLIT:  7 Mar 94 12:34:56 @2/3         " + number;
  line.resize(45, ' ');
  return line + " " + part + " +++++++++++\r\n";
}

Message part(const std::string& subject, const std::string& body,
             const std::string& date = "07 Mar 94  12:34:56", const std::string& to = "All") {
  MessageSpec fixture;
  fixture.to = to;
  fixture.subject = subject;
  fixture.date = dateField(date);
  fixture.body = body;
  Message m = messageOf(fixture);
  SplitKludge::recognise(m);
  return m;
}

std::vector<const Message*> refs(const std::vector<Message>& parts) {
  std::vector<const Message*> out;
  for (const Message& p : parts) out.push_back(&p);
  return out;
}

TEST(JoinPartsTest, PartsThatDoNotFormASetAreLeftAlone) {
  auto numbered = [](std::vector<std::string> fields) {
    std::vector<Message> parts;
    for (const std::string& f : fields) parts.push_back(part("s", "AREA:X\r" + splitLine(f) + "text\r"));
    return parts;
  };
  struct Case {
    const char* what;
    std::vector<Message> parts;
  } cases[] = {
      {"none", {}},
      {"numbering starts at 2", numbered({"02/02", "03/02"})},
      {"part 2 twice", numbered({"01/03", "02/03", "02/03"})},
      {"part 0", numbered({"00/01"})},
      {"a gap", numbered({"01/03", "03/03"})},
      // The kludge does not start a line: nothing would be dropped, and the
      // result would be the same part again.
      {"SPLIT inside a line", {part("s", "x" + splitLine("01/01") + "text\r")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Message joined = part("keep", "unchanged\r");
    const std::string before = packedBytes(joined);
    EXPECT_EQ(joinParts(joined, refs(c.parts)), 1);
    EXPECT_EQ(packedBytes(joined), before);
  }
}

TEST(JoinPartsTest, PartOneDecidesAndLaterPartsGiveOnlyText) {
  const std::string trailer = "--- t\r * Origin: x (1:2/3)\rSEEN-BY: 2/3\r\x01PATH: 2/3\r";
  std::vector<Message> parts = {
      part("3 Subject", "AREA:ECHO\r" + splitLine("03/03") + "\x01PID: p\rthird\r" + trailer,
           "09 Mar 94  00:00:00"),
      part("Subject", "AREA:ECHO\r" + splitLine("01/03") + "\x01MSGID: 1:2/3 1\r\x01PID: p\rfirst\r\x01" "FLAGS x\r" + trailer),
      part("2 Subject", "AREA:ECHO\r" + splitLine("02/03") + "\x01PID: p\rsecond\r--- t\r" + trailer),
  };
  Message joined = parts[0];
  ASSERT_EQ(joinParts(joined, refs(parts)), 0);
  EXPECT_EQ(joined.subject(), "Subject");
  EXPECT_EQ(std::string(joined.header.dateTime()), "07 Mar 94  12:34:56");
  EXPECT_EQ(joined.area(), "ECHO");
  EXPECT_EQ(joined.body(), "AREA:ECHO\r\x01MSGID: 1:2/3 1\r\x01PID: p\rfirst\rsecond\rthird\r\x01" "FLAGS x\r" + trailer);
  // The receiving record keeps its own part fields.
  EXPECT_EQ(joined.partNumber, 3u);
}

TEST(JoinPartsTest, AreaIsPartOnesEvenWhereTheJoinedBodyBeginsOtherwise) {
  const std::string tag = "FIDOTEST.GENERAL.CHAT";
  const struct {
    const char* what;
    std::string firstBody;
    std::string area;
  } cases[] = {
      {"long echo tag", "AREA:" + tag + "\r" + splitLine("01/02") + "one\r", tag},
      // Part 1 is netmail by the area rule; dropping its SPLIT line leaves
      // the area line first in the joined body, which does not make it echo.
      {"area line after the SPLIT line", splitLine("01/02") + "AREA:" + tag + "\rone\r", "NETMAIL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Message> parts = {part("s", c.firstBody), part("2 s", "AREA:" + tag + "\r" + splitLine("02/02") + "two\r")};
    Message joined = parts[1];
    ASSERT_EQ(joinParts(joined, refs(parts)), 0);
    parts.clear();
    const Message moved = std::move(joined);
    EXPECT_EQ(moved.area(), c.area);
  }
}

TEST(JoinPartsTest, OnlyTheFirstSplitLineOfPartOneGoes) {
  std::vector<Message> parts = {
      part("s", splitLine("01/02") + splitLine("02/02", "7") + "one\r"),
      part("2 s", splitLine("02/02") + "two\r"),
  };
  Message joined = parts[1];
  ASSERT_EQ(joinParts(joined, refs(parts)), 0);
  EXPECT_EQ(joined.body(), splitLine("02/02", "7") + "one\rtwo\r");
  ASSERT_TRUE(SplitKludge::recognise(joined));
  EXPECT_EQ(joined.partNumber, 2u);
}

TEST(JoinPartsTest, JoinedBodies) {
  const std::string date = "07 Mar 94  12:34:56";
  struct Case {
    const char* what;
    std::string to;
    std::string first, second;  // bodies after the SPLIT line
    std::string joined;
  } cases[] = {
      // Part 2 repeats part 1's address lines; a "To:" line of its own text
      // is text.
      {"gateway", "UUCP", "To: a@b\rTO: c@d\rtext\r", "To: a@b\rTO: c@d\rTo: quoted\rmore\rTo: late\r",
       "To: a@b\rTO: c@d\rtext\rTo: quoted\rmore\rTo: late\r"},
      {"text after the last CR", "All", "one\r--- tear", "two", "one\rtwo\r--- tear\r"},
      // In part 1 the address line took the LF that began the text.
      {"gateway, LF-led text", "UUCP", "To: a@b\r\ntext\r", "To: a@b\rmore\r", "To: a@b\r\ntext\rmore\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Message> parts = {part("s", splitLine("01/02") + c.first, date, c.to),
                                  part("2 s", splitLine("02/02") + c.second, date, c.to)};
    Message joined = parts[1];
    ASSERT_EQ(joinParts(joined, refs(parts)), 0);
    EXPECT_EQ(joined.body(), c.joined);
  }
}

}  // namespace
