/*
 * Table-driven tests for reading packed messages from an input stream, for the area tag taken from
 * a message body, for copying that area between messages, for writing a message back, and for the
 * error codes and keyword tables. Most inputs come from buildMessage. Its defaults give to "All",
 * from "Sysop", subject "Test", body "Hello\r" and a 34-byte header. Each case then changes one
 * field or cuts the bytes short. Every table row runs under SCOPED_TRACE so that a failure names
 * its row.
 */
#include "message/message.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/input_stream.h"
#include "base/output_file.h"
#include "tests/message_fixture.h"
#include "tests/packet_builder.h"
#include "tests/test_util.h"

namespace {
// The 19-character, two-blank date that buildMessage writes by default; the short-header test
// expects it to survive in a reused record.
const std::string kDate = "01 Jan 80  00:00:00";

// Cuts a packet after n bytes to simulate a truncated read; substr keeps the whole string when n
// is past its end.
std::string prefix(const std::string& bytes, size_t n) { return bytes.substr(0, n); }

// One row of the read table: error is checked only when result is nonzero, and the strings, area
// and end position only when held is true, so rejected rows leave the string fields empty.
struct ReadCase {
  const char* name;
  std::string bytes;
  int result;
  int error;      // errno after a failure
  uint16_t type;  // type word afterwards
  bool held;
  std::string to = {}, from = {}, subject = {}, body = {}, area = {};
};

TEST(ReadPackedTest, ResultsCodesAndFields) {
  const std::string plain = buildMessage({});
  // Offsets in the default message: the header takes bytes 0–33, "All\0" 34–37, "Sysop\0" 38–43
  // and "Test\0" 44–48, so 34 + 15 = 49 bytes stop right where the body should start. Every
  // rejection except a bad type word leaves the word at 3. A one-byte read of 0x0101 gives 1,
  // because only the first byte replaces the fresh record's 3, whose other byte is zero. The
  // limits shown are 36 characters for to and from names and 72 for the subject, with the name
  // checks firing before the subject check.
  const ReadCase cases[] = {
      {"plain message", plain, 0, 0, 2, true, "All", "Sysop", "Test", "Hello\r", "NETMAIL"},
      {"closing zero word", std::string(2, '\0'), 0, 0, 0, false},
      {"nothing left: the fresh record keeps type 3", "", 1, kInvalidMessageHeader, 3, false},
      {"type word 1", buildMessage({.type = 1}), 1, kInvalidMessageHeader, 1, false},
      // A message cut off by the end of the file, as in a packet still being
      // written, is no message: taken, it would be filed shortened.
      {"body runs to the end without NUL", buildMessage({.body = "Hi", .bodyNul = false}), 1,
       kInvalidMessage, 3, false},
      {"body due exactly at the end", buildMessage({}).substr(0, 34 + 15), 1, kInvalidMessage,
       3, false},
      {"empty body with its NUL as the last byte", buildMessage({.body = ""}), 0, 0, 2, true,
       "All", "Sysop", "Test", "", "NETMAIL"},
      {"ends inside the to-name", prefix(plain, 36), 1, kInvalidMessage, 3, false},
      {"ends inside the from-name", prefix(plain, 40), 1, kInvalidMessage, 3, false},
      {"ends inside the subject", prefix(plain, 47), 1, kInvalidMessage, 3, false},
      {"ends after the header", prefix(plain, 34), 1, kInvalidMessage, 3, false},
      // The 34th byte is missing; the fresh record's NUL stands in for it.
      {"ends in the header after a whole date", prefix(plain, 33), 1, kInvalidMessage, 3, false},
      {"ends in the header inside the date", prefix(plain, 20), 1, kGrungedDate, 3, false},
      {"ends in the header's type word", prefix(buildMessage({.type = 0x0101}), 1), 1,
       kInvalidMessageHeader, 1, false},
      {"19 characters and a non-NUL 20th byte", buildMessage({.date = dateField(kDate + "X")}), 1,
       kGrungedDate, 3, false},
      {"17-character date", buildMessage({.date = dateField("01 Jan 80 0:00:00")}), 1,
       kGrungedDate, 3, false},
      {"18 characters, not the one-blank form",
       buildMessage({.date = rawDate("01 jan 80 00:00:00")}), 1, kGrungedDate, 3, false},
      {"empty date", buildMessage({.date = dateField("")}), 1, kGrungedDate, 3, false},
      {"19 characters are not checked", buildMessage({.date = dateField("garbage garbage gar")}),
       0, 0, 2, true, "All", "Sysop", "Test", "Hello\r", "NETMAIL"},
      {"to-name of 36", buildMessage({.to = std::string(36, 't')}), 0, 0, 2, true,
       std::string(36, 't'), "Sysop", "Test", "Hello\r", "NETMAIL"},
      {"to-name of 37 wins over a long subject",
       buildMessage({.to = std::string(37, 't'), .subject = std::string(80, 's')}), 1,
       kLongToName, 3, false},
      {"from-name of 37 wins over a long subject",
       buildMessage({.from = std::string(37, 'f'), .subject = std::string(80, 's')}), 1,
       kLongFromName, 3, false},
      {"subject of 72", buildMessage({.subject = std::string(72, 's')}), 0, 0, 2, true, "All",
       "Sysop", std::string(72, 's'), "Hello\r", "NETMAIL"},
      {"subject of 73", buildMessage({.subject = std::string(73, 's')}), 1, kLongSubject, 3,
       false},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    InputStream in(c.bytes);
    Message m;
    // Cleared first so that a stale errno from an earlier row cannot satisfy the check.
    errno = 0;
    int result = readPacked(m, in);
    EXPECT_EQ(result, c.result);
    if (c.result != 0) {
      EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(m.header.type(), c.type);
    EXPECT_EQ(m.isHeld(), c.held);
    // The codes run upward from kInvalidMessageHeader, so this covers every row rejected after its
    // type word was accepted: such a record keeps no strings.
    if (c.result != 0 && c.error >= kInvalidMessage) {
      EXPECT_FALSE(m.strings.has_value());
    }
    // Rows that are not held have no strings to compare.
    if (!c.held) continue;
    EXPECT_EQ(m.toName(), c.to);
    EXPECT_EQ(m.fromName(), c.from);
    EXPECT_EQ(m.subject(), c.subject);
    EXPECT_EQ(m.body(), c.body);
    EXPECT_EQ(m.area(), c.area);
    // Four strings plus their four NULs; for the plain row this is 3 + 5 + 4 + 6 + 4 = 22.
    EXPECT_EQ(m.stringsLength(), c.to.size() + c.from.size() + c.subject.size() + c.body.size() + 4);
    // The reader must stop exactly after the body's NUL and not read ahead.
    EXPECT_EQ(in.position(), c.bytes.size());
  }
}

// Reading into a record that already holds a message overwrites only the header bytes that arrive,
// here the type word and origNode. Byte 2 therefore takes 0x42, while the earlier date stays and
// passes the date check. The failure then comes from the missing strings.
TEST(ReadPackedTest, ShortHeaderReadKeepsTheRestOfTheRecord) {
  Message m;
  InputStream first(buildMessage({.subject = "first"}));
  ASSERT_EQ(readPacked(m, first), 0);
  // Only the type word and origNode arrive; the old date stays and is accepted,
  // then the strings cannot be read.
  std::string cut = prefix(buildMessage({.origNode = 0x4242}), 4);
  InputStream second(cut);
  EXPECT_EQ(readPacked(m, second), 1);
  EXPECT_EQ(errno, kInvalidMessage);
  EXPECT_EQ(m.header.bytes[2], 0x42);
  EXPECT_EQ(std::string(m.header.dateTime()), kDate);
}

// "24 Dec 93 18:05:59" is one character short of the usual form, and the reader widens it to the
// two-blank date. The byte after the date must still belong to the to-name, and the second message
// must start at the right place.
TEST(ReadPackedTest, OneBlankDateGainsItsSecondBlankAndTheToNameKeepsItsFirstByte) {
  std::string bytes = buildMessage({.date = rawDate("24 Dec 93 18:05:59"), .to = "Alice"}) +
                      buildMessage({.to = "Bob"});
  InputStream in(bytes);
  Message m;
  ASSERT_EQ(readPacked(m, in), 0);
  EXPECT_EQ(std::string(m.header.dateTime(), 20), std::string("24 Dec 93  18:05:59") + '\0');
  EXPECT_EQ(m.toName(), "Alice");
  EXPECT_EQ(m.body(), "Hello\r");
  Message next;
  ASSERT_EQ(readPacked(next, in), 0);
  EXPECT_EQ(next.toName(), "Bob");
}

// A type word of 0 returns success with no record held, marking the end of a packet; afterwards
// the stream is exhausted.
TEST(ReadPackedTest, MessagesFollowedByTheClosingZeroWord) {
  std::string bytes = buildMessage({.to = "One"}) + buildMessage({.to = "Two"}) + std::string(2, '\0');
  InputStream in(bytes);
  Message a, b, end;
  ASSERT_EQ(readPacked(a, in), 0);
  ASSERT_EQ(readPacked(b, in), 0);
  ASSERT_EQ(readPacked(end, in), 0);
  EXPECT_EQ(a.toName(), "One");
  EXPECT_EQ(b.toName(), "Two");
  EXPECT_EQ(end.header.type(), 0);
  EXPECT_FALSE(end.isHeld());
  EXPECT_FALSE(in.good());
}

// The area is the text between "AREA:" and the first carriage return, but only when the body
// starts with that uppercase prefix; otherwise it is NETMAIL. An empty tag stays empty, blanks are
// kept and a line feed does not end the tag. findArea and a read message agree on every row.
TEST(ReadPackedTest, AreaRule) {
  const struct {
    std::string body;
    std::string area;
  } cases[] = {
      {echoBody("FIDO.TEST"), "FIDO.TEST"},
      {echoBody("FIDOTEST.GENERAL.CHAT"), "FIDOTEST.GENERAL.CHAT"},
      {"AREA: spaced Name \rtext", " spaced Name "},
      {"AREA:\rtext", ""},
      {"AREA:NETMAIL\r", "NETMAIL"},
      {"Area:FIDO\rtext", "NETMAIL"},
      {"area:FIDO\rtext", "NETMAIL"},
      {"AREA:FIDO without a carriage return", "NETMAIL"},
      {"\x01MSGID: 1:2/3 1\rAREA:FIDO\r", "NETMAIL"},
      {"AREA:FIDO\nLF is not the end\rx", "FIDO\nLF is not the end"},
      {"", "NETMAIL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(findArea(c.body), c.area);
    InputStream in(buildMessage({.body = c.body}));
    Message m;
    ASSERT_EQ(readPacked(m, in), 0);
    EXPECT_EQ(m.area(), c.area);
    EXPECT_EQ(m.body(), c.body);  // the area line stays in the body
  }
}

// area() must point into the strings buffer rather than hold a copy of its own, and must stay
// correct after copies and moves of the message.
TEST(MessageTest, AreaStandsInTheStringsAndGoesWithThem) {
  // Longer than a short string's own room, and an SSO-sized buffer: a
  // message of empty names and a short body fits in the string object
  // itself, and moving it moves the bytes.
  for (const std::string& area : {std::string("FIDOTEST.GENERAL.CHAT"), std::string("A")}) {
    SCOPED_TRACE(area);
    Message m = readMessage(buildMessage({.to = "", .from = "", .subject = "", .body = echoBody(area, "")}));
    ASSERT_EQ(m.area(), area);
    const std::string& strings = *m.strings;
    EXPECT_TRUE(m.area().data() >= strings.data() && m.area().data() < strings.data() + strings.size());
    std::vector<Message> held;
    for (int i = 0; i < 20; ++i) held.push_back(m);  // copies, moved as the vector grows
    Message moved = std::move(held.front());
    held.clear();
    EXPECT_EQ(moved.area(), area);
    EXPECT_EQ(m.area(), area);
  }
  // A read body without an area line reports NETMAIL, while a message that has read nothing
  // reports an empty area.
  Message netmail = readMessage(buildMessage({.body = "no area line\r"}));
  EXPECT_EQ(netmail.area(), "NETMAIL");
  EXPECT_EQ(Message().area(), "");
}

// The target's longer subject shifts its body relative to the source's. A tag found at the same
// place in both bodies comes out as that tag. A netmail source gives NETMAIL even though the
// target's body has an area line. When the source's tag is not at that place in the target, the
// target keeps its own tag, and an empty tag copies as empty.
TEST(MessageTest, SetAreaLikeTakesTheSourceAreaAtItsPlaceInTheBody) {
  const std::string tag = "FIDOTEST.GENERAL.CHAT";
  const struct {
    const char* what;
    std::string sourceBody;
    std::string body;
    std::string area;
  } cases[] = {
      {"echo tag after a longer subject", echoBody(tag, "one\r"), echoBody(tag, "two\r"), tag},
      {"netmail source, area line here", "\x01SPLIT: x\r" + echoBody(tag), echoBody(tag), "NETMAIL"},
      {"name not at its place: this body's own", echoBody(tag), echoBody("OTHER"), "OTHER"},
      {"empty name", echoBody(""), echoBody("", "x\r"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Message source = readMessage(buildMessage({.subject = "Subject", .body = c.sourceBody}));
    Message m = readMessage(buildMessage({.subject = "12 Subject", .body = c.body}));
    // Clears the position found while reading, so that the area reported afterwards comes from
    // setAreaLike.
    m.areaPlace = {};
    m.setAreaLike(source);
    EXPECT_EQ(m.area(), c.area);
  }
}

// The accessors split the buffer at NULs. Fields missing from a short buffer read empty, and the
// last field present runs to the buffer's end. With no buffer at all, the accessors read empty and
// the length is zero.
TEST(MessageTest, AccessorsOfABufferWithFewerNuls) {
  Message m;
  m.strings = std::string("to\0from", 7);
  EXPECT_EQ(m.toName(), "to");
  EXPECT_EQ(m.fromName(), "from");
  EXPECT_EQ(m.subject(), "");
  EXPECT_EQ(m.body(), "");
  m.strings.reset();
  EXPECT_EQ(m.toName(), "");
  EXPECT_EQ(m.stringsLength(), 0u);
}

// An empty out column means the written bytes must equal the input. The one-blank date is written
// in its widened two-blank form, which matches the default message byte for byte.
TEST(WritePackedTest, ReproducesTheBytesReadAndTheRepairedDate) {
  TempDir dir;
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"unchanged", buildMessage({.body = echoBody("A", "text\r\x01PATH: 2/3\r")}), ""},
      {"one-blank date", buildMessage({.date = rawDate("01 Jan 80 00:00:00")}), buildMessage({})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputStream in(c.in);
    Message m;
    ASSERT_EQ(readPacked(m, in), 0);
    std::string path = dir.file(c.name);
    OutputFile out;
    ASSERT_TRUE(out.create(path));
    EXPECT_EQ(writePacked(m, out), 0);
    ASSERT_TRUE(out.close());
    EXPECT_EQ(readFile(path), c.out.empty() ? c.in : c.out);
  }
}

// A write to a file that was never created must report failure as 1.
TEST(WritePackedTest, FailedOutputIsReported) {
  InputStream in(buildMessage({}));
  Message m;
  ASSERT_EQ(readPacked(m, in), 0);
  OutputFile out;  // never opened
  EXPECT_EQ(writePacked(m, out), 1);
}

// The message codes are consecutive from MessageErrorBase + 1 in table order, and errorText falls
// back to strerror for ordinary errno values such as ENOENT.
TEST(MessageErrorTest, CodesAndTexts) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {kInvalidMessageHeader, "invalid packed message header"},
      {kInvalidMessage, "invalid packed message"},
      {kGrungedDate, "message contains grunged date"},
      {kLongToName, "message contains too long to-name"},
      {kLongFromName, "message contains too long from-name"},
      {kLongSubject, "message contains too long subject"},
  };
  int expected = MessageErrorBase + 1;
  for (const auto& c : cases) {
    EXPECT_EQ(c.code, expected++);
    EXPECT_EQ(errorText(c.code), c.text);
  }
  EXPECT_EQ(errorText(ENOENT), std::strerror(ENOENT));
}

// Matching is by prefix and is case-sensitive. A bare "---" and an empty text match nothing, while
// "---" followed by a blank or a carriage return does. The "\x01" "EID:" row is split into two
// literals so that the hex escape does not swallow the E.
TEST(KeywordTableTest, LinesMatchByPrefixAndCase) {
  const struct {
    std::string_view text;
    std::span<const std::string_view> table;
    bool match;
  } cases[] = {
      {"UUCP", GatewayNames, true},
      {"uucp gateway", GatewayNames, true},
      {"uUCP", GatewayNames, false},
      {"To: someone@example.org", AddressLinePrefixes, true},
      {"tO: x", AddressLinePrefixes, false},
      {"\x01MSGID: 2:2/3 12345678", IdentityKludges, true},
      {"\x01" "EID:", IdentityKludges, true},
      {"MSGID: without the kludge byte", IdentityKludges, false},
      {"SEEN-BY: 2/3", TrailerLinePrefixes, true},
      {"--- editor", TrailerLinePrefixes, true},
      {"---\r", TrailerLinePrefixes, true},
      {"---", TrailerLinePrefixes, false},
      {" * Origin: here (2:2/3)", TrailerLinePrefixes, true},
      {"Seen-by: 2/3", TrailerLinePrefixes, false},
      {"Dec", MonthNames, true},
      {"", MonthNames, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(startsWithEntry(c.text, c.table), c.match);
  }
}
}  // namespace
