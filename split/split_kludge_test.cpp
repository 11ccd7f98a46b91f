/*
 * Unit tests for the SPLIT kludge helpers: building the line, numbering a part, recognising a
 * part, the origin address, body line reading and line classes. Each test builds messages from
 * bodies through the message fixture and checks exact bytes, so column offsets in the expected
 * strings must match those in split_kludge.h.
 */
#include "split/split_kludge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/message_fixture.h"

namespace {

class SplitKludgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // makeLine formats with localtime_r, so TZ is pinned to UTC here; otherwise the expected dates
    // would shift with the machine's zone.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// The subject and header come from the fixture defaults. The origin cases below show that its
// header address falls back to net 2, node 3.
Message withBody(const std::string& body, const std::string& to = "All") {
  MessageSpec fixture;
  fixture.to = to;
  fixture.body = body;
  return messageOf(fixture);
}

// A well-formed SPLIT line with the given identifier fields and part field.
std::string splitLine(const std::string& part = "02/03", const std::string& address = "2/3",
                      const std::string& number = "42") {
  // The date takes columns 8 to 25 and " @" columns 26 and 27. The address is padded to 12 columns
  // (28-39) and the number to 5 (40-44), so address must be at most 12 bytes and number at most 5,
  // or the size arithmetic wraps.
  std::string line = "\x01SPLIT:  7 Mar 94 12:34:56 @";
  line += address + std::string(12 - address.size(), ' ');
  line += number + std::string(5 - number.size(), ' ');
  return line + " " + part + " +++++++++++\r\n";
}

// Each case also checks the 65-byte size. So an over-long number must overwrite template bytes and
// never lengthen the line.
TEST_F(SplitKludgeTest, MakeLineFillsTheTemplate) {
  // 7 Mar 1994 12:34:56 UTC.
  const time_t march7 = 763043696;
  struct Case {
    time_t when;
    uint16_t net, node;
    uint32_t number;
    std::string line;
  } cases[] = {
      {march7, 2, 3, 42, splitLine("     ")},
      {march7, 40000, 65535, 0, splitLine("     ", "40000/65535", "0")},
      // A sixth digit runs on into column 45 (and a seventh into the part
      // field, which numberPart writes later).
      {march7, 280, 1027, 1234567,
       "\x01SPLIT:  7 Mar 94 12:34:56 @280/1027    1234567     +++++++++++\r\n"},
      {1009843199, 1, 1, 7, "\x01SPLIT: 31 Dec 01 23:59:59 @1/1         7           +++++++++++\r\n"},
  };
  for (const Case& c : cases) {
    std::string line = SplitKludge::makeLine(c.when, c.net, c.node, c.number);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(line.size(), SplitKludge::kLineSize);
  }
}

TEST_F(SplitKludgeTest, NumberPartWritesTheFirstSplitLineAfterTheAreaLine) {
  struct Case {
    std::string body;
    std::string numbered;
  } cases[] = {
      {splitLine("     ") + "text\r", splitLine("02/03") + "text\r"},
      {"AREA:X\r" + splitLine("     ") + splitLine("     "),
       "AREA:X\r" + splitLine("02/03") + splitLine("     ")},
      // An area line holding the kludge's text is not the SPLIT line.
      {"AREA:\x01SPLIT: " + std::string(60, 'a') + "\r" + splitLine("     "),
       "AREA:\x01SPLIT: " + std::string(60, 'a') + "\r" + splitLine("02/03")},
      {"no kludge here\r", "no kludge here\r"},
      // Cut short: writes only what lies inside the body.
      {"\x01SPLIT: " + std::string(39, ' '), "\x01SPLIT: " + std::string(38, ' ') + "0"},
      {"\x01SPLIT: " + std::string(40, ' '), "\x01SPLIT: " + std::string(38, ' ') + "02"},
  };
  for (const Case& c : cases) {
    Message m = withBody(c.body);
    // Part 2 of 3 gives "02/03". In the short bodies below, the field starts at column 46: a
    // 47-byte body takes only its first byte "0", and a 48-byte body takes "02".
    SplitKludge::numberPart(m, 2, 3);
    EXPECT_EQ(m.body(), c.numbered);
  }
}

// The expected identifier is columns 8 to 44 of splitLine's defaults: 18 date bytes, " @", the
// address padded to 12 and the number padded to 5, 37 in all.
TEST_F(SplitKludgeTest, Recognise) {
  const std::string id = " 7 Mar 94 12:34:56 @2/3         42   ";
  struct Case {
    const char* what;
    std::string body;
    bool part;
    std::string splitId;
    uint32_t number, count;
  } cases[] = {
      {"first line", splitLine("02/03") + "text\r", true, id, 2, 3},
      {"after text, mid-line", "some text\r" + std::string(3, 'x') + splitLine("01/12"), true, id, 1, 12},
      {"after an area line", "AREA:ECHO\r" + splitLine("99/99"), true, id, 99, 99},
      {"blank part field", splitLine("     ") + "x\r", true, id, 0, 0},
      {"no digits", splitLine("ab/cd") + "x\r", true, id, 0, 0},
      {"blanks before digits", splitLine(" 1/ 2") + "x\r", true, id, 1, 2},
      {"count runs to column 51", splitLine("01/99").replace(51, 1, "9"), true, id, 1, 999},
      {"two lines: the first counts", splitLine("01/02") + splitLine("02/02"), true, id, 1, 2},
      {"no blank after the colon", "\x01SPLIT:" + splitLine().substr(8) + "x\r", false, "", 0, 0},
      {"plus run one column late", splitLine().insert(51, " ") + "x\r", false, "", 0, 0},
      {"no plus run", std::string(200, 'a') + "\r", false, "", 0, 0},
      // The body with its NUL must be longer than 62 bytes.
      {"62 bytes", splitLine().substr(0, 52) + "+++++++++", false, "", 0, 0},
      {"63 bytes", splitLine().substr(0, 52) + "++++++++++", true, id, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Message m = withBody(c.body);
    // A sentinel value, so the negative cases can show that recognise leaves splitId alone when it
    // returns false.
    m.splitId = "untouched";
    EXPECT_EQ(SplitKludge::recognise(m), c.part);
    if (c.part) {
      EXPECT_EQ(m.splitId, c.splitId);
      EXPECT_EQ(m.partNumber, c.number);
      EXPECT_EQ(m.partCount, c.count);
    } else {
      EXPECT_EQ(m.splitId, "untouched");
    }
  }
}

// Bytes appended after the body's NUL sit outside the body. Neither recognising nor numbering may
// reach them.
TEST_F(SplitKludgeTest, NothingAfterTheBodysNulCounts) {
  // Only a record made by hand has bytes after the body's NUL.
  for (std::string body : {std::string(70, 'x'), std::string(10, 'x'), std::string(52, 'x')}) {
    Message m = withBody(body);
    *m.strings += splitLine("02/03");
    EXPECT_FALSE(SplitKludge::recognise(m)) << body.size();
    const std::string before = *m.strings;
    SplitKludge::numberPart(m, 1, 2);
    EXPECT_EQ(*m.strings, before);
  }
  // The body stops at column 50, inside the part field (46-50). numberPart writes only "01/0", and
  // the eight bytes after the NUL stay unchanged.
  Message cut = withBody(splitLine("     ").substr(0, 50));
  *cut.strings += "xxxxxxxx";
  SplitKludge::numberPart(cut, 1, 2);
  EXPECT_EQ(cut.body(), splitLine("01/02").substr(0, 50));
}

// Eight shifts put the plus run at every offset within a four-byte word, twice. This exercises the
// realignment after memchr finds a "+".
TEST_F(SplitKludgeTest, RecogniseFindsARunAtAnyAlignment) {
  for (size_t before = 0; before < 8; ++before) {
    Message m = withBody(std::string(before, 'x') + splitLine("03/04"));
    ASSERT_TRUE(SplitKludge::recognise(m)) << before;
    EXPECT_EQ(m.partNumber, 3u);
  }
}

TEST_F(SplitKludgeTest, OriginNetNode) {
  struct Case {
    std::string body;
    uint16_t net, node;
  } cases[] = {
      {"text\r * Origin: Home (2:280/1027.3)\r", 280, 1027},
      {"netmail without origin\r", 2, 3},
      // Without a zone the colon is found in the SEEN-BY line.
      {"x\r * Origin: Home (280/1027)\rSEEN-BY: 5020/1 2\r", 5020, 1},
      {" * Origin: (a) (1:40000/70000)\r", 40000, 70000 % 65536},
      {" * Origin: no parenthesis\r", 2, 3},
      {" * Origin: (no colon)\r", 2, 3},
      {"(1:5/6)\r * Origin: the parenthesis is before\r", 2, 3},
      {" * Origin: x (1:abc)\r", 2, 3},
      {" * Origin: x (1:  77/ 88)\r", 77, 88},
      {" * Origin: x (1:77", 77, 3},
  };
  for (const Case& c : cases) {
    // The fourth case shows the wrap: 70000 does not fit 16 bits and becomes 70000 - 65536 = 4464.
    // The last case has no node digits, so its node falls back to the header's 3.
    NetNode got = originNetNode(withBody(c.body));
    EXPECT_EQ(got.net, c.net) << c.body;
    EXPECT_EQ(got.node, c.node) << c.body;
  }
}

// For "\r\r\n\n", the final "\n" has no CR after it, so it comes back as the tail "\n\r".
TEST_F(SplitKludgeTest, BodyLineReaderKeepsLineEndsAndTheTail) {
  struct Case {
    std::string body;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\rb\r\n", {"a\r", "b\r\n"}},
      {"a\nb\r", {"a\nb\r"}},
      {"a\rtail", {"a\r", "tail\r"}},
      {"", {}},
      {"\r\r\n\n", {"\r", "\r\n", "\n\r"}},
      {"---", {"---\r"}},
  };
  for (const Case& c : cases) {
    Message m = withBody(c.body);
    BodyLineReader reader(m);
    std::vector<std::string> lines;
    while (std::optional<std::string_view> line = reader.next()) lines.emplace_back(*line);
    EXPECT_EQ(lines, c.lines) << c.body;
  }
}

// Prefixes are compared case-sensitively. So "tO:" and "uUCP" miss even though their first letters
// pass the quick first-byte test.
TEST(LineClassTest, Prefixes) {
  EXPECT_TRUE(isTrailerLine("---\r"));
  EXPECT_TRUE(isTrailerLine("--- tear\r"));
  EXPECT_FALSE(isTrailerLine("----\r"));
  EXPECT_TRUE(isTrailerLine(" * Origin: x\r"));
  EXPECT_TRUE(isIdentityLine("\x01MSGID: 1:2/3 1\r"));
  EXPECT_TRUE(isKludgeLine("\x01PID: x\r"));
  EXPECT_FALSE(isAddressLine("tO: x\r"));
  EXPECT_TRUE(isGatewayMessage(withBody("x\r", "UUCP")));
  EXPECT_TRUE(isGatewayMessage(withBody("x\r", "uucp gate")));
  EXPECT_FALSE(isGatewayMessage(withBody("x\r", "uUCP")));
}

}  // namespace
