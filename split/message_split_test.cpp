#include "split/message_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "base/output_file.h"
#include "split/message_join.h"
#include "split/split_fuzz.h"
#include "split/split_kludge.h"
#include "tests/message_fixture.h"
#include "tests/test_util.h"

namespace {

constexpr uint32_t kLimit = 8000;

// n text lines of exactly width bytes each, CR included (or CR LF).
std::string textLines(int n, size_t width = 60, const std::string& end = "\r") {
  std::string text;
  for (int i = 0; i < n; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    line.resize(width - end.size(), '.');
    text += line + end;
  }
  return text;
}

const std::string kTrailer = "--- tear\r * Origin: Home (2:280/1027.3)\rSEEN-BY: 280/1 2\r\x01PATH: 280/1\r";

Message message(const std::string& body, const std::string& to = "All",
                const std::string& subject = "Long one") {
  MessageSpec fixture;
  fixture.to = to;
  fixture.subject = subject;
  fixture.body = body;
  fixture.date = dateField("07 Mar 94  12:34:56");
  return messageOf(fixture);
}

// Writes the message into out as the window does: as its parts, or whole
// when it is not split, numbered from writtenCount, which rises by one for
// each message or part written. 0, or 1 when a write failed: the parts
// before it are written and counted, and no later part is built.
int splitAndWrite(const Message& m, OutputFile& out, uint32_t limit, uint32_t& writtenCount) {
  int result = 0;
  uint32_t written = 0;
  const uint32_t parts = splitIntoParts(m, limit, writtenCount, [&](Message&& part) {
    result = writePacked(part, out);
    if (result == 0) ++written;
    return result == 0;
  });
  if (parts == 0) {
    result = writePacked(m, out);
    if (result == 0) written = 1;
  }
  writtenCount += written;
  return result;
}

// Writes the message with splitAndWrite and reads back what was written.
std::vector<Message> writeAndReadBack(const Message& m, uint32_t limit, uint32_t& writtenCount) {
  TempDir dir;
  OutputFile out;
  EXPECT_TRUE(out.create(dir.file("out")));
  EXPECT_EQ(splitAndWrite(m, out, limit, writtenCount), 0);
  EXPECT_TRUE(out.close());
  InputStream in(readFile(dir.file("out")));
  std::vector<Message> messages;
  for (Message r; readPacked(r, in) == 0 && r.isHeld(); r = Message()) messages.push_back(std::move(r));
  return messages;
}

// Joins parts read back the way the window does; the single message when it
// was written whole.
Message joinedFrom(std::vector<Message> parts) {
  if (parts.size() == 1 && !SplitKludge::recognise(parts[0])) return parts[0];
  std::vector<const Message*> refs;
  for (Message& p : parts) {
    EXPECT_TRUE(SplitKludge::recognise(p));
    refs.push_back(&p);
  }
  Message joined = parts.back();
  EXPECT_EQ(joinParts(joined, refs), 0);
  return joined;
}

class SplitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(SplitTest, SplitThenJoinGivesBackTheMessageInOrder) {
  const std::string ids = "\x01MSGID: 2:280/1027 1234abcd\r\x01MSGID: 2:280/1027 5678ef01\r";
  const std::string echo = "AREA:FIDO.GENERAL\r" + ids + "\x01PID: demo\r";
  const std::string gatewayHead = ids + "To: bob@example.com\rTo: carol@example.com\r";
  // Where a split by kLimit begins part 2 for the gateway message: its
  // 60-byte line there is replaced by a "To:" line of the same length.
  size_t gatewayCut = 0;
  {
    uint32_t count = 0;
    std::vector<Message> parts = writeAndReadBack(
        message(gatewayHead + textLines(300), "UUCP"), kLimit, count);
    ASSERT_GE(parts.size(), 2u);
    gatewayCut = parts[0].body().rfind("line ");
    gatewayCut = std::string(parts[0].body()).find('\r', gatewayCut) + 1;
    gatewayCut -= parts[0].body().find("line 0 ");
  }
  std::string gatewayText = textLines(300);
  gatewayText.replace(gatewayCut, 60, std::string("To: quoted mail header") + std::string(37, ' ') + "\r");
  {
    std::vector<Message> parts = splitMessage(message(gatewayHead + gatewayText, "UUCP"), kLimit, 0);
    ASSERT_EQ(parts.size(), 3u);
    ASSERT_NE(parts[1].body().find("To: carol@example.com\rTo: quoted"), std::string_view::npos);
  }
  // One byte more than the limit, and exactly the limit.
  Message probe = message(echo + textLines(130) + kTrailer);
  const size_t overhead = probe.stringsLength() - textLines(130).size();
  std::string justOver = textLines(130);
  justOver.resize(kLimit + 1 - overhead - 1, 'x');
  justOver += '\r';
  std::string exactly = justOver.substr(1);

  std::string lfLed = "first\r\n";
  for (int i = 0; i < 300; ++i) lfLed += "\nline " + std::to_string(i) + std::string(50, '.') + "\r\n";

  struct Case {
    const char* what;
    Message m;
    size_t parts;            // 1: written whole
    std::string joinedBody;  // empty: the original body
  } cases[] = {
      {"echomail in order", message(echo + textLines(300) + kTrailer), 3, ""},
      {"echomail, mid-text tear line",
       message(echo + textLines(150) + "--- not the end\r" + textLines(150) + kTrailer), 3,
       echo + textLines(150) + textLines(150) + "--- not the end\r" + kTrailer},
      {"MSGID after the text", message("AREA:X\r" + textLines(300) + ids + "SEEN-BY: 1/1\r"), 3,
       "AREA:X\r" + ids + textLines(300) + "SEEN-BY: 1/1\r"},
      {"gateway, To: line first in part 2", message(gatewayHead + gatewayText, "UUCP"), 3, ""},
      {"netmail without origin", message(ids + "\x01INTL 2:280/1 2:280/1027\r" + textLines(300)), 3, ""},
      {"CR LF lines", message("AREA:X\r\n" + ids + textLines(300, 60, "\r\n") + kTrailer), 3, ""},
      {"text without a final CR", message(echo + textLines(300) + "last words"), 3,
       echo + textLines(300) + "last words\r"},
      {"one byte over the limit", message(echo + justOver + kTrailer), 2, ""},
      {"exactly the limit", message(echo + exactly + kTrailer), 1, ""},
      {"would need 100 parts", message(echo + textLines(99 * 130) + kTrailer), 1, ""},
      {"no text line", message(echo + std::string(9000, 'x') ), 1, ""},
      // Lines that begin with an LF: after a kludge ending in a lone CR the
      // LF would go with the kludge that joining drops.
      {"LF-led lines after a CR LF kludge", message("\x01PID: x\r\n" + lfLed), 3, ""},
      {"LF-led lines after a lone-CR kludge", message("\x01PID: x\r" + lfLed), 1, ""},
      // An LF-led line put after a text line ending in a lone CR (the MSGID
      // between them goes to part 1) would read as a kludge without its LF.
      {"LF-led line that would read as a kludge",
       message(echo + textLines(200) + "\x01MSGID: late\r\n\n\x01 not a kludge\r" + textLines(100) + kTrailer), 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.m.isHeld());
    uint32_t count = 10;
    std::vector<Message> parts = writeAndReadBack(c.m, kLimit, count);
    ASSERT_EQ(parts.size(), c.parts);
    EXPECT_EQ(count, 10 + c.parts);
    if (c.parts == 1) {
      EXPECT_EQ(packedBytes(parts[0]), packedBytes(c.m));
      continue;
    }
    for (const Message& p : parts) EXPECT_LE(p.stringsLength(), kLimit - 101);
    Message joined = joinedFrom(parts);
    EXPECT_EQ(joined.body(), c.joinedBody.empty() ? c.m.body() : c.joinedBody);
    EXPECT_EQ(joined.subject(), c.m.subject());
    EXPECT_EQ(joined.header.bytes, c.m.header.bytes);
    EXPECT_EQ(joined.area(), c.m.area());
  }
}

TEST_F(SplitTest, WhatWouldNotJoinBackIsWrittenWhole) {
  const std::string ids = "\x01MSGID: 2:280/1027 1234abcd\r";
  // Found by fuzzing: a message to UUCP whose body begins with an LF and a
  // "To:" line, then a MSGID line and text that repeats the "To:" line. In
  // part 1 the MSGID line comes first and takes the LF, so the first text
  // line reads as an address line there, and the join drops the repeat
  // where it begins part 2.
  std::string to = "To: bob@example.com, carol@example.com";
  to.resize(59, ' ');
  to += '\r';
  size_t cut = 0;  // where part 2 begins in the text
  {
    std::vector<Message> parts =
        splitMessage(message("\n" + to + ids + textLines(300), "UUCP"), kLimit, 0);
    ASSERT_GE(parts.size(), 2u);
    // Part 2's text begins right after its SPLIT line.
    std::string_view second = parts[1].body().substr(SplitKludge::kLineSize);
    cut = textLines(300).find(second.substr(0, second.find('\r') + 1));
    ASSERT_NE(cut, std::string::npos);
  }
  std::string text = textLines(300);
  text.replace(cut, 60, to);
  // Part 1 has no room for its first text line beside its message-id lines,
  // though later parts would have: part 1 would hold no text, and the join
  // would put its trailer before the text.
  std::string manyIds;
  while (manyIds.size() < kLimit - 300) manyIds += ids;

  struct Case {
    const char* what;
    Message m;
  } cases[] = {
      {"LF-led To: line repeated where part 2 begins", message("\n" + to + ids + text, "UUCP")},
      {"no room for text in part 1", message("AREA:X\r" + manyIds + textLines(300) + kTrailer)},
      {"no room for a later text line",
       message("AREA:X\r" + textLines(150) + std::string(kLimit - 150, 'x') + "\r" + textLines(10))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.m.stringsLength(), kLimit);
    EXPECT_TRUE(splitMessage(c.m, kLimit, 0).empty());
    uint32_t count = 0;
    std::vector<Message> written = writeAndReadBack(c.m, kLimit, count);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(packedBytes(written[0]), packedBytes(c.m));
  }
  // The same message without the repeat where part 2 begins splits, and
  // joins back byte for byte.
  {
    Message m = message("\n" + to + ids + textLines(300), "UUCP");
    std::vector<Message> parts = splitMessage(m, kLimit, 0);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(joinedFrom(parts).body(), ids + "\n" + to + textLines(300));
  }
}

// A message of random lines in the order a split gives them back (area
// line, message-id lines, kludges, address lines, text, trailer), with lines
// that begin with an LF, CR LF and lone CR ends, text that looks like an
// address line or, without its LF, like a kludge, and sometimes a last line
// without its CR.
Message randomMessage(std::mt19937& random) {
  auto pick = [&](uint32_t n) { return random() % n; };
  auto end = [&]() { return pick(4) == 0 ? std::string("\r\n") : std::string("\r"); };
  auto lf = [&]() { return pick(4) == 0 ? std::string("\n") : std::string(); };
  const bool gateway = pick(3) == 0;
  std::string body;
  if (pick(2)) body += "AREA:FIDO.TEST" + end();
  for (uint32_t i = pick(3); i > 0; --i) body += lf() + "\x01MSGID: 2:280/1 " + std::to_string(pick(1000)) + end();
  for (uint32_t i = pick(3); i > 0; --i) body += lf() + "\x01PID: x" + std::to_string(i) + end();
  if (gateway)
    for (uint32_t i = pick(3); i > 0; --i) body += lf() + "To: user" + std::to_string(i) + "@example.com" + end();
  const uint32_t lines = 40 + pick(400);
  for (uint32_t i = 0; i < lines; ++i) {
    std::string line(1 + pick(110), 'a' + static_cast<char>(pick(26)));
    switch (pick(12)) {
      case 0: line = "To: user1@example.com"; break;
      case 1: line = "\n\x01 reads as a kludge without its LF"; break;
      case 2: line = "\n--- reads as a tear line without its LF"; break;
      case 3: line = "\nTo: user1@example.com"; break;
      case 4: line = "\n" + line; break;
      default: break;
    }
    body += line + end();
  }
  if (pick(2)) body += "--- tear" + end() + " * Origin: Home (2:280/1027)" + end();
  if (pick(2)) body += "SEEN-BY: 280/1 2" + end() + "\x01PATH: 280/1" + end();
  if (pick(4) == 0) body += "words after the last CR";
  return message(body, gateway ? "UUCP" : "All");
}

TEST_F(SplitTest, RandomMessagesSplitAndJoinWithoutChange) {
  std::mt19937 random(4711);
  int split = 0;
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE(i);
    const Message m = randomMessage(random);
    ASSERT_TRUE(m.isHeld());
    uint32_t count = 0;
    std::vector<Message> written = writeAndReadBack(m, kLimit, count);
    ASSERT_FALSE(written.empty());
    if (written.size() == 1) {
      EXPECT_EQ(packedBytes(written[0]), packedBytes(m));
      continue;
    }
    ++split;
    Message joined = joinedFrom(written);
    const std::string expected = joinedLineOrder(m);
    ASSERT_TRUE(joined.body() == expected)
        << "first difference at " << std::mismatch(expected.begin(), expected.end(), joined.body().begin(),
                                                   joined.body().end()).first - expected.begin();
    EXPECT_EQ(joined.subject(), m.subject());
    EXPECT_EQ(joined.header.bytes, m.header.bytes);
  }
  // Most of them are long enough to be split, and are.
  EXPECT_GT(split, 200);
}

TEST_F(SplitTest, EveryPartCarriesTheFixedLines) {
  const std::string head = "AREA:ECHO\r\x01MSGID: 1:2/3 aa\r\x01MSGID: 1:2/3 bb\r\x01PID: x\r";
  Message m = message(head + textLines(300) + kTrailer);
  std::vector<Message> parts = splitMessage(m, kLimit, 42);
  ASSERT_EQ(parts.size(), 3u);
  for (size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(i);
    std::string body(parts[i].body());
    const std::string number = "0" + std::to_string(i + 1) + "/03";
    // 7 Mar is whatever the clock says; the rest of the line is fixed.
    ASSERT_EQ(body.substr(0, 10), "AREA:ECHO\r");
    EXPECT_EQ(body.substr(10, 8), "\x01SPLIT: ");
    EXPECT_EQ(body.substr(10 + 26, 39), " @280/1027    42    " + number + " +++++++++++\r\n");
    std::string rest = body.substr(10 + 65);
    const std::string fixed = i == 0 ? "\x01MSGID: 1:2/3 aa\r\x01MSGID: 1:2/3 bb\r\x01PID: x\r" : "\x01PID: x\r";
    EXPECT_EQ(rest.substr(0, fixed.size()), fixed);
    EXPECT_TRUE(body.ends_with(kTrailer));
    EXPECT_EQ(parts[i].header.bytes, m.header.bytes);
    EXPECT_EQ(parts[i].area(), "ECHO");
    EXPECT_EQ(parts[i].subject(), i == 0 ? "Long one" : std::to_string(i + 1) + " Long one");
  }
}

TEST_F(SplitTest, GatewayAddressLinesComeAfterTheHeaderKludgesInEveryPart) {
  Message m = message("To: bob@example.com\r\x01PID: x\r" + textLines(300), "UUCP");
  for (const Message& part : splitMessage(m, kLimit, 0)) {
    std::string_view body = part.body();
    EXPECT_EQ(body.substr(65, 28), "\x01PID: x\rTo: bob@example.com\r");
  }
}

TEST_F(SplitTest, SubjectsOfLaterPartsAreNumberedAndCut) {
  const std::string subject(72, 's');
  std::vector<Message> parts = splitMessage(message(textLines(1300), "All", subject), kLimit, 0);
  ASSERT_GE(parts.size(), 10u);
  EXPECT_EQ(parts[0].subject(), subject);
  EXPECT_EQ(parts[1].subject(), "2 " + subject.substr(0, 70));
  EXPECT_EQ(parts[9].subject(), "10 " + subject.substr(0, 69));
}

TEST_F(SplitTest, ALineThatNeverFitsLeavesTheMessageWhole) {
  // Too long for any part with the 100-byte reserve: parts without text are
  // closed until the 99-part limit ends the split.
  Message m = message("short\r" + std::string(kLimit - 150, 'x') + "\r");
  EXPECT_TRUE(splitMessage(m, kLimit, 0).empty());
  // The fixed lines and the trailer alone reach the limit.
  Message t = message("text\r" + std::string("SEEN-BY: ") + std::string(kLimit, '1') + "\r");
  EXPECT_TRUE(splitMessage(t, kLimit, 0).empty());
}

TEST_F(SplitTest, SplitAndWriteNumbersMessagesFromTheWrittenCount) {
  TempDir dir;
  OutputFile out;
  ASSERT_TRUE(out.create(dir.file("out")));
  uint32_t count = 5;
  Message m = message("AREA:X\r" + textLines(300));
  ASSERT_EQ(splitAndWrite(m, out, kLimit, count), 0);
  EXPECT_EQ(count, 8u);
  ASSERT_EQ(splitAndWrite(message("short\r"), out, kLimit, count), 0);
  ASSERT_EQ(splitAndWrite(m, out, kLimit, count), 0);
  EXPECT_EQ(count, 12u);
  ASSERT_TRUE(out.close());
  InputStream in(readFile(dir.file("out")));
  std::vector<std::string> ids;
  for (Message r; readPacked(r, in) == 0 && r.isHeld(); r = Message())
    if (SplitKludge::recognise(r)) ids.push_back(r.splitId.substr(32));
  EXPECT_EQ(ids, (std::vector<std::string>{"5    ", "5    ", "5    ", "9    ", "9    ", "9    "}));
}

TEST_F(SplitTest, AFailedWriteStopsAndCountsOnlyWhatWasWritten) {
  OutputFile closed;  // never created: every write fails
  uint32_t count = 0;
  uint32_t built = 0;
  EXPECT_EQ(splitIntoParts(message("AREA:X\r" + textLines(300)), kLimit, 0,
                           [&built](Message&&) { return ++built, false; }),
            3u);
  EXPECT_EQ(built, 1u);
  EXPECT_EQ(splitAndWrite(message("AREA:X\r" + textLines(300)), closed, kLimit, count), 1);
  EXPECT_EQ(splitAndWrite(message("short\r"), closed, kLimit, count), 1);
  EXPECT_EQ(count, 0u);
}

}  // namespace
