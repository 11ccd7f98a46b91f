/*
 * Tests the repairing and garbage-skipping readers on packets made by the packet builder: a packet
 * header, then message pieces read from offset P. Table-driven tests compare the to-names read and
 * the exact region lists. Other tests check repaired fields, error codes, rejection of slid fields
 * by both readers, and isValidMessage. A large damaged packet read from a file in pieces must give
 * the same messages and regions as the same bytes read from memory.
 */
#include "message/message_repair.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/input_stream.h"
#include "tests/packet_builder.h"

// Lets gtest show a region as text, offset, length and kind when two region lists differ.
void PrintTo(const Region& r, std::ostream* os) {
  *os << "{\"" << r.text << "\", " << r.offset << ", " << r.length << ", "
      << (r.kind == Region::kRemoved ? "removed" : "inserted") << "}";
}

namespace {
// Region offsets are P plus an offset within the message. P + 14 is the date field, P + 24 the
// blank a one-blank date lacks (10 bytes into the date), and P + 34 the first string after the
// 34-byte message header.
constexpr int64_t P = 58;  // the first message stands after the packet header
const auto kRemoved = Region::kRemoved;
const auto kInserted = Region::kInserted;

// A packet header built with default values, followed by the pieces as they stand.
std::string packetOf(const std::vector<std::string>& pieces) {
  std::string bytes = buildHeader({});
  for (const std::string& piece : pieces) bytes += piece;
  return bytes;
}

// The total length of the pieces, used for the lengths of the expected garbage regions.
int64_t sizeOf(const std::vector<std::string>& pieces) {
  size_t n = 0;
  for (const std::string& piece : pieces) n += piece.size();
  return static_cast<int64_t>(n);
}

// Reads a packet the way the message window does with garbage removal on.
struct GarbageRun {
  std::vector<std::string> toNames;  // of the messages read
  RegionList regions;
  int result = 0;
};

// Reads until the stream stops being good or a reader returns nonzero. result keeps the last
// call's value, and only held messages add a to-name.
GarbageRun readAll(const std::string& packet) {
  GarbageRun run;
  InputStream in(packet);
  in.seek(P);
  while (in.good()) {
    Message m;
    run.result = readSkippingGarbage(m, in, run.regions);
    if (run.result != 0) break;
    if (m.isHeld()) run.toNames.emplace_back(m.toName());
  }
  return run;
}

// Forty 'j' bytes, which hold no 0x02, so the garbage search finds no candidate in them.
const std::string kJunk40(40, 'j');

// The message as a writer that loses the NUL after the to-name writes it:
// every later field slides one place.
std::string withoutToNameNul(const MessageSpec& fixture) {
  std::string bytes = buildMessage(fixture);
  return bytes.erase(MessageHeader::kDateOffset + fixture.date.size() + fixture.to.size(), 1);
}

TEST(ReadSkippingGarbageTest, MessagesAndRegions) {
  const std::string a = buildMessage({.to = "A"});
  const std::string b = buildMessage({.to = "B"});
  // The two-byte zero type word that ends the messages.
  const std::string zero(2, '\0');
  // Six characters is one below the shortest date that is replaced, so readRepaired gives
  // kGrungedDate and the whole message is skipped as garbage.
  const std::string shortDate = buildMessage({.date = rawDate("1 Jan "), .to = "X"});
  // Twenty-one characters is one above the longest date that is replaced.
  const std::string longDate = buildMessage({.date = rawDate("01 Jan 1980 00:00:00X"), .to = "X"});
  // 0x7f is not a date character, so the date is not mended.
  const std::string controlDate = buildMessage({.date = rawDate("01 Jan\x7f" "80"), .to = "X"});
  // A 19-character field is taken as it stands by the plain read, but it fails isValidMessage,
  // which is what applies after garbage.
  const std::string badPatternDate = buildMessage({.date = dateField("garbage garbage gar"), .to = "X"});
  // The date is replaced, so the message counts as mended, and its empty subject then rejects it.
  const std::string replacedDateNoSubject =
      buildMessage({.date = rawDate("1 Jan 1980"), .to = "X", .subject = ""});
  // 46 bytes end twelve bytes into the strings, inside the subject.
  const std::string cutSubject = buildMessage({.to = "X"}).substr(0, 46);
  const std::string cutBody = buildMessage({.to = "X", .body = echoBody("A")}).substr(0, 60);
  const std::string slid =
      withoutToNameNul({.to = "Oleg Kozlov", .subject = "Re: sizes", .body = echoBody("A")});
  // Region lengths count a removed string with its NUL and an inserted name or subject at its
  // limit plus one. A 40-character to-name is removed as 41 bytes and inserted as 37, a
  // 36-character name and its NUL. A subject cut to 72 is inserted as 73. Later offsets add each
  // earlier string as read: P + 34 + 41 + 6 skips the 40-character to-name and "Sysop". Two
  // zero-word cases fix a border: 31 trailing bytes end the packet with no region, while 32 make
  // all 34 bytes garbage.
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> toNames;
    RegionList regions;
  } cases[] = {
      {"no damage", {a, b, zero}, {"A", "B"}, {}},
      {"one blank before the time is mended silently",
       {buildMessage({.date = rawDate("01 Jan 80 00:00:00"), .to = "A"}), zero}, {"A"}, {}},
      {"date of 10 characters replaced",
       {buildMessage({.date = rawDate("1 Jan 1980"), .to = "A"}), b},
       {"A", "B"},
       {{"removed grunged date", P + 14, 11, kRemoved},
        {"inserted default date", P + 14, 20, kInserted}}},
      {"date of 20 characters corrected",
       {buildMessage({.date = rawDate("01 Jan 1980 00:00:00"), .to = "A"})},
       {"A"},
       {{"removed grunged date", P + 14, 21, kRemoved},
        {"inserted corrected date", P + 14, 20, kInserted}}},
      {"date of 6 characters: skipped", {shortDate, b}, {"B"},
       {{"removed garbage", P, sizeOf({shortDate}), kRemoved}}},
      {"date of 21 characters: skipped", {longDate, b}, {"B"},
       {{"removed garbage", P, sizeOf({longDate}), kRemoved}}},
      {"date with a control byte: skipped", {controlDate, b}, {"B"},
       {{"removed garbage", P, sizeOf({controlDate}), kRemoved}}},
      {"replaced date and empty subject: skipped, date regions stay",
       {replacedDateNoSubject, b},
       {"B"},
       {{"removed grunged date", P + 14, 11, kRemoved},
        {"inserted default date", P + 14, 20, kInserted},
        {"removed garbage", P, sizeOf({replacedDateNoSubject}), kRemoved}}},
      {"40-character to-name cut",
       {buildMessage({.to = std::string(40, 't')})},
       {std::string(36, 't')},
       {{"removed long to-name", P + 34, 41, kRemoved},
        {"inserted truncated to-name", P + 34, 37, kInserted}}},
      {"long to-name and subject; offsets count names as read",
       {buildMessage({.to = std::string(40, 't'), .from = "Sysop", .subject = std::string(80, 's')})},
       {std::string(36, 't')},
       {{"removed long to-name", P + 34, 41, kRemoved},
        {"inserted truncated to-name", P + 34, 37, kInserted},
        {"removed long subject", P + 34 + 41 + 6, 81, kRemoved},
        {"inserted truncated subject", P + 34 + 41 + 6, 73, kInserted}}},
      {"long from-name",
       {buildMessage({.to = "A", .from = std::string(37, 'f')})},
       {"A"},
       {{"removed long from-name", P + 34 + 2, 38, kRemoved},
        {"inserted truncated from-name", P + 34 + 2, 37, kInserted}}},
      {"garbage before the first message", {"junk", a, zero}, {"A"},
       {{"removed garbage", P, 4, kRemoved}}},
      {"five stray bytes between two messages", {a, "stray", b, zero}, {"A", "B"},
       {{"removed garbage", P + sizeOf({a}), 5, kRemoved}}},
      {"stray bytes holding 0x02 and a type word", {a, std::string("\x02\x00\x02xx", 5), b}, {"A", "B"},
       {{"removed garbage", P + sizeOf({a}), 5, kRemoved}}},
      {"after garbage a date off the strict pattern is not taken",
       {"xx", badPatternDate, b},
       {"B"},
       {{"removed garbage", P, sizeOf({"xx", badPatternDate}), kRemoved}}},
      {"... also when the input ends right after it", {"xx", badPatternDate}, {},
       {{"removed garbage", P, sizeOf({"xx", badPatternDate}), kRemoved}}},
      {"without garbage before it the plain read takes that date", {badPatternDate}, {"X"}, {}},
      {"zero word and 32 bytes of junk", {a, zero, std::string(32, 'j')}, {"A"},
       {{"removed garbage", P + sizeOf({a}), 34, kRemoved}}},
      {"zero word and 31 bytes: the packet just ends", {a, zero, std::string(31, 'j')}, {"A"}, {}},
      {"zero word and junk before a message",
       {a, zero, kJunk40, b, zero},
       {"A", "B"},
       {{"removed garbage", P + sizeOf({a}), 42, kRemoved}}},
      {"garbage up to the end of the file", {a, kJunk40}, {"A"},
       {{"removed garbage", P + sizeOf({a}), 40, kRemoved}}},
      // A message cut off by the end of the file is garbage up to that end,
      // wherever the cut lies, so that it counts toward the limit.
      {"a message cut off in its body", {a, cutBody}, {"A"},
       {{"removed garbage", P + sizeOf({a}), 60, kRemoved}}},
      {"a message cut off in its subject", {a, cutSubject}, {"A"},
       {{"removed garbage", P + sizeOf({a}), 46, kRemoved}}},
      {"a message cut off in its header", {a, b.substr(0, 20)}, {"A"},
       {{"removed garbage", P + sizeOf({a}), 20, kRemoved}}},
      {"garbage, then a message cut off in its body: one region", {a, "junk", cutBody}, {"A"},
       {{"removed garbage", P + sizeOf({a}), 64, kRemoved}}},
      {"a cut message alone", {cutBody}, {}, {{"removed garbage", P, 60, kRemoved}}},
      {"a whole message without the closing zero word loses nothing", {a}, {"A"}, {}},
      {"a lost NUL after the to-name: the slid message is garbage, the next one read",
       {slid, b, zero},
       {"B"},
       {{"removed garbage", P, sizeOf({slid}), kRemoved}}},
  };
  // Every case must end with result 0, even when the input ends inside a message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GarbageRun run = readAll(packetOf(c.pieces));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.toNames, c.toNames);
    EXPECT_EQ(run.regions, c.regions);
  }
}

// The hyphenated date is made only of date characters, so it is replaced, but correctedDate cannot
// read it, so the default date goes in.
TEST(ReadSkippingGarbageTest, RepairedMessageFields) {
  InputStream in(packetOf({buildMessage({.date = rawDate("1-Jan-1980"),
                                         .to = std::string(40, 't'),
                                         .subject = std::string(80, 's'),
                                         .body = echoBody("ECHO")})}));
  in.seek(P);
  Message m;
  RegionList regions;
  ASSERT_EQ(readSkippingGarbage(m, in, regions), 0);
  ASSERT_TRUE(m.isHeld());
  EXPECT_EQ(std::string(m.header.dateTime(), 20), std::string("01 Jan 80  00:00:00") + '\0');
  EXPECT_EQ(m.toName(), std::string(36, 't'));
  EXPECT_EQ(m.fromName(), "Sysop");
  // The 80-character subject cut to its 72-character limit.
  EXPECT_EQ(m.subject(), std::string(72, 's'));
  EXPECT_EQ(m.body(), echoBody("ECHO"));
  EXPECT_EQ(m.area(), "ECHO");
  // 36 + 5 + 72 counts the cut to-name, "Sysop" and the cut subject. The last 4 is the NUL after
  // each of the four strings.
  EXPECT_EQ(m.stringsLength(), 36u + 5 + 72 + echoBody("ECHO").size() + 4);
}

// A stream marked bad before the read is the one case where readSkippingGarbage returns 1, and the
// record it leaves is not held.
TEST(ReadSkippingGarbageTest, BrokenStreamFails) {
  InputStream in(packetOf({"junk", buildMessage({})}));
  in.seek(P);
  in.markBad();
  Message m;
  RegionList regions;
  EXPECT_EQ(readSkippingGarbage(m, in, regions), 1);
  EXPECT_FALSE(m.isHeld());
}

// readRepaired alone, on what a failed plain read left behind.
struct RepairCase {
  const char* name;
  std::string bytes;
  int result;
  // The errno expected after a failed read, 0 when the read succeeds.
  int error;
  std::string date;  // the 20-byte field afterwards, when it succeeded
  std::string to;
  RegionList regions;
};

TEST(ReadRepairedTest, DatesNamesAndCodes) {
  // The default date with its NUL, all 20 bytes of the field.
  const std::string standard = std::string("01 Jan 80  00:00:00") + '\0';
  // Only a replaced date, a cut name or a cut subject counts as a repair. The one-blank correction
  // does not, so that message may keep an empty subject. An 18-character date gets the one-blank
  // treatment only when it matches the one-blank form exactly: "1 Jan 80  00:00:00" is corrected,
  // "01 jan 80 00:00:00" gets the default date, and a control byte gives kGrungedDate. Seven
  // characters is the shortest date that is replaced. A body without its NUL ends in
  // kInvalidMessage, yet the date regions already appended stay.
  const RepairCase cases[] = {
      {"one blank and a long to-name",
       buildMessage({.date = rawDate("01 Jan 80 00:00:00"), .to = std::string(37, 't')}), 0, 0,
       standard, std::string(36, 't'),
       {{"corrected grunged date", P + 24, 1, kInserted},
        {"removed long to-name", P + 34, 38, kRemoved},
        {"inserted truncated to-name", P + 34, 37, kInserted}}},
      {"one blank alone is no repair: empty subject allowed",
       buildMessage({.date = rawDate("01 Jan 80 00:00:00"), .subject = ""}), 0, 0, standard,
       "All", {{"corrected grunged date", P + 24, 1, kInserted}}},
      {"18 characters, one-digit day: corrected, to-name read whole",
       buildMessage({.date = rawDate("1 Jan 80  00:00:00"), .to = "Xavier"}), 0, 0, standard,
       "Xavier",
       {{"removed grunged date", P + 14, 19, kRemoved},
        {"inserted corrected date", P + 14, 20, kInserted}}},
      {"18 characters off the one-blank form, with a long to-name",
       buildMessage({.date = rawDate("01 jan 80 00:00:00"), .to = std::string(37, 't')}), 0, 0,
       standard, std::string(36, 't'),
       {{"removed grunged date", P + 14, 19, kRemoved},
        {"inserted default date", P + 14, 20, kInserted},
        {"removed long to-name", P + 34, 38, kRemoved},
        {"inserted truncated to-name", P + 34, 37, kInserted}}},
      {"18 characters with a control byte", buildMessage({.date = rawDate("1 Jan 80\x01 00:00:00")}),
       1, kGrungedDate, "", "", {}},
      {"date of 7 characters replaced", buildMessage({.date = rawDate("1 Jan 8")}), 0, 0,
       standard, "All",
       {{"removed grunged date", P + 14, 8, kRemoved},
        {"inserted default date", P + 14, 20, kInserted}}},
      {"empty to-name after a cut subject",
       buildMessage({.to = "", .subject = std::string(73, 's')}), 1, kInvalidMessage, "", "",
       {{"removed long subject", P + 34 + 1 + 6, 74, kRemoved},
        {"inserted truncated subject", P + 34 + 1 + 6, 73, kInserted}}},
      {"date of 6 characters", buildMessage({.date = rawDate("1 Jan ")}), 1, kGrungedDate, "",
       "", {}},
      {"type word 7", buildMessage({.type = 7}), 1, kInvalidMessageHeader, "", "", {}},
      {"input ends in the fixed words", buildMessage({}).substr(0, 10), 1, kInvalidMessage, "",
       "", {}},
      {"input ends in the subject", buildMessage({}).substr(0, 46), 1, kInvalidMessage, "", "",
       {}},
      {"input ends in the body", buildMessage({.body = "Hi", .bodyNul = false}), 1,
       kInvalidMessage, "", "", {}},
      {"input ends in the body of a message with a replaced date: its regions stay",
       buildMessage({.date = rawDate("1 Jan 1980"), .body = "Hi", .bodyNul = false}), 1,
       kInvalidMessage, "", "",
       {{"removed grunged date", P + 14, 11, kRemoved},
        {"inserted default date", P + 14, 20, kInserted}}},
  };
  // Each case reads a packet holding only its message, starting at P.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputStream in(packetOf({c.bytes}));
    in.seek(P);
    Message m;
    RegionList regions;
    // Clearing errno keeps a value left by an earlier case from matching c.error.
    errno = 0;
    EXPECT_EQ(readRepaired(m, in, regions), c.result);
    EXPECT_EQ(regions, c.regions);
    if (c.result != 0) {
      EXPECT_EQ(errno, c.error);
      EXPECT_FALSE(m.isHeld());
      continue;
    }
    ASSERT_TRUE(m.isHeld());
    EXPECT_EQ(std::string(m.header.dateTime(), 20), c.date);
    EXPECT_EQ(m.toName(), c.to);
    // After a success the stream stands at the end of this message, which here is the end of the
    // packet.
    EXPECT_EQ(in.position(), packetOf({c.bytes}).size());
  }
}

// Each date is removed as its length plus its NUL at P + 14, and 20 bytes are inserted there.
// standard is nullptr where correctedDate rejects the text because of day 32, hour 24 or a
// lowercase month.
TEST(ReadRepairedTest, ReadableDatesKeepTheirValues) {
  const struct {
    const char* date;
    const char* standard;  // nullptr: the default date
  } cases[] = {
      {"1 Feb 80  00:00:00", "01 Feb 80  00:00:00"},
      {"05 Apr 2025 10:03:42", "05 Apr 25  10:03:42"},
      {"10 May 99 04:41", "10 May 99  04:41:00"},
      {"Tue 7 Oct 97  9:05", "07 Oct 97  09:05:00"},
      {"32 Jan 80 00:00", nullptr},
      {"07 Oct 97 24:00", nullptr},
      {"7 oct 97 09:05", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    InputStream in(packetOf({buildMessage({.date = rawDate(c.date)})}));
    in.seek(P);
    Message m;
    RegionList regions;
    ASSERT_EQ(readRepaired(m, in, regions), 0);
    ASSERT_TRUE(m.isHeld());
    const std::string standard = c.standard ? c.standard : "01 Jan 80  00:00:00";
    EXPECT_EQ(std::string(m.header.dateTime(), 20), standard + '\0');
    const RegionList expected = {
        {"removed grunged date", P + 14, static_cast<int64_t>(std::strlen(c.date)) + 1, kRemoved},
        {c.standard ? "inserted corrected date" : "inserted default date", P + 14, 20, kInserted}};
    EXPECT_EQ(regions, expected);
    // A corrected date also satisfies the strict pattern that applies after garbage.
    EXPECT_TRUE(isValidMessage(m));
  }
}

// Fields that hold a CR, an LF or a 0x01 slid over a lost NUL: both readers
// reject them with code 41, also where cutting would have made them fit.
TEST(SlidFieldsTest, BothReadersRejectMessageTextInNamesAndSubject) {
  struct Case {
    std::string name;
    std::string bytes;
    RegionList regions;  // what readRepaired appends before it fails
    // The plain reader rejects a replaced-date message for its date, before it reaches the
    // strings, so that case expects kGrungedDate. readRepaired mends the date and then fails on
    // the slid fields with kInvalidMessage.
    int plainError = kInvalidMessage;
  };
  std::vector<Case> cases = {
      {"lost NUL after the to-name", withoutToNameNul({.to = "Oleg Kozlov", .body = echoBody("A")}),
       {}},
      {"... with slid fields too long for their limits",
       withoutToNameNul({.to = std::string(30, 't'),
                         .from = std::string(30, 'f'),
                         .subject = std::string(70, 's'),
                         .body = echoBody("A", std::string(100, 'x') + "\r")}),
       {}},
      {"... after a replaced date",
       withoutToNameNul({.date = rawDate("1 Jan 1980"), .to = "Oleg", .body = "Hi\r"}),
       {{"removed grunged date", P + 14, 11, kRemoved},
        {"inserted default date", P + 14, 20, kInserted}},
       kGrungedDate},
  };
  // Each of CR, LF and 0x01 goes into a short to-name, an over-long from-name, a short subject and
  // an over-long subject. std::to_string gives the byte's number for the case name.
  for (char c : {'\r', '\n', '\x01'}) {
    const std::string x(1, c);
    cases.push_back({"to-name with byte " + std::to_string(c), buildMessage({.to = "A" + x + "B"}), {}});
    cases.push_back({"over-long from-name with byte " + std::to_string(c),
                     buildMessage({.from = std::string(40, 'f') + x}), {}});
    cases.push_back({"subject with byte " + std::to_string(c), buildMessage({.subject = x}), {}});
    cases.push_back({"over-long subject with byte " + std::to_string(c),
                     buildMessage({.subject = x + std::string(80, 's')}), {}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string packet = packetOf({c.bytes});
    {
      InputStream in(packet);
      in.seek(P);
      Message m;
      errno = 0;
      EXPECT_EQ(readPacked(m, in), 1);
      EXPECT_EQ(errno, c.plainError);
      // A rejected record has type 3 and no strings.
      EXPECT_EQ(m.header.type(), 3);
      EXPECT_FALSE(m.strings.has_value());
    }
    InputStream in(packet);
    in.seek(P);
    Message m;
    RegionList regions;
    errno = 0;
    EXPECT_EQ(readRepaired(m, in, regions), 1);
    EXPECT_EQ(errno, kInvalidMessage);
    EXPECT_EQ(m.header.type(), 3);
    EXPECT_FALSE(m.strings.has_value());
    // Regions appended before the failure stay in the list.
    EXPECT_EQ(regions, c.regions);
  }
}

// A zero type word gives 0 without a held message, which is how the end of a packet's messages
// reads.
TEST(ReadRepairedTest, ZeroTypeWordEndsTheMessages) {
  InputStream in(packetOf({std::string(40, '\0')}));
  in.seek(P);
  Message m;
  RegionList regions;
  EXPECT_EQ(readRepaired(m, in, regions), 0);
  EXPECT_EQ(m.header.type(), 0);
  EXPECT_FALSE(m.isHeld());
}

TEST(IsValidMessageTest, StrictChecks) {
  // Reads the message from offset 0, with no packet header before it, and ignores the result, so a
  // rejected read yields a record that is not held.
  auto read = [](const MessageSpec& fixture) {
    InputStream in(buildMessage(fixture));
    Message m;
    RegionList regions;
    readRepaired(m, in, regions);
    return m;
  };
  EXPECT_TRUE(isValidMessage(read({})));
  // A to-name of exactly 36 and a subject of exactly 72 characters lie within the limits.
  EXPECT_TRUE(isValidMessage(read({.to = std::string(36, 't'), .subject = std::string(72, 's')})));
  EXPECT_FALSE(isValidMessage(read({.date = dateField("garbage garbage gar")})));
  // A 19-character date is stored as it stands, and three blanks before the time are off the
  // strict pattern.
  EXPECT_FALSE(isValidMessage(read({.date = dateField("01 Jan 80   0:00:00")})));
  Message cut = read({.to = std::string(40, 't')});  // held, yet cut: reads back valid
  EXPECT_TRUE(isValidMessage(cut));
  // 37 'n' bytes and four NULs make a 37-character to-name, one over the limit.
  cut.strings = std::string(37, 'n') + std::string(4, '\0');
  EXPECT_FALSE(isValidMessage(cut));
  Message late = read({});
  // Byte 19 must be the date's NUL.
  late.header.dateTime()[19] = 'x';
  EXPECT_FALSE(isValidMessage(late));
  EXPECT_FALSE(isValidMessage(Message{}));
}
}  // namespace

namespace {

// A packet far larger than the input stream's pieces, with garbage, damaged
// headers, lost NULs and long bodies, so that messages, garbage runs and
// the searches for the next message cross the pieces' borders everywhere.
std::string largeDamagedPacket() {
  // A fixed seed builds the same packet on every run.
  std::mt19937 rng(20);
  std::string bytes = buildHeader({});
  for (int i = 0; i < 2500; ++i) {
    MessageSpec m;
    m.subject = "subject " + std::to_string(i);
    m.date = dateField("01 Jan 95  00:00:00");
    // Messages 7, 507, 1007, 1507 and 2007 get 300000-byte bodies, and the others 100 to 1899
    // bytes.
    const size_t length = i % 500 == 7 ? 300000 : 100 + rng() % 1800;
    m.body = echoBody("AREA" + std::to_string(i % 7), std::string(length, 'x') + "\r");
    // Cases 0 to 3 each damage about one message in twelve. The rest are written undamaged.
    switch (rng() % 12) {
      case 0: {  // garbage before the message, with type bytes and NULs in it
        std::string junk(1 + rng() % 300, '\0');
        // About a quarter of the junk bytes are 0x02, the byte the garbage search stops at, so
        // many false starts are tried.
        for (char& c : junk) c = static_cast<char>(rng() % 4 == 0 ? 2 : rng() % 256);
        bytes += junk;
        break;
      }
      // Fourteen date characters that correctedDate can read.
      case 1: m.date = rawDate("1 Jan 95 00:00"); break;     // a grunged date
      case 2: m.to = std::string(50, 'T'); break;             // a long to-name
      // A CR in the to-name makes both readers reject the message, so it becomes garbage.
      case 3: m.to = "Lost\rNul"; break;                      // fields that slid
      default: break;
    }
    bytes += buildMessage(m);
  }
  // The closing zero word.
  return bytes + std::string(2, '\0');
}

struct ReadResult {
  // Each entry is the area, '|', the 34 header bytes and the strings, so any difference in a
  // message shows up.
  std::vector<std::string> messages;  // area, header and strings of each
  RegionList regions;
  int result = 0;
};

ReadResult readEverything(InputStream& in) {
  ReadResult r;
  // Skips the 58-byte packet header, as P does elsewhere.
  char header[58];
  in.read(header, sizeof header);
  while (in.good()) {
    Message m;
    r.result = readSkippingGarbage(m, in, r.regions);
    if (r.result != 0) break;
    if (!m.isHeld()) continue;
    r.messages.push_back(std::string(m.area()) + '|' +
                         std::string(reinterpret_cast<const char*>(m.header.bytes.data()),
                                     MessageHeader::kSize) +
                         *m.strings);
  }
  return r;
}

TEST(ReadSkippingGarbageTest, APacketReadInPiecesReadsAsTheWholeBytesDo) {
  const std::string bytes = largeDamagedPacket();
  // The packet spans more than eight pieces, so messages, garbage runs and searches cross many
  // piece borders.
  ASSERT_GT(bytes.size(), 8 * InputStream::kPieceSize);
  InputStream whole(bytes);
  const ReadResult expected = readEverything(whole);

  char path[] = "/tmp/vandry-pieces-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The whole packet must be written in one call, since a short write would compare a shorter
  // file.
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  InputStream file;
  ASSERT_TRUE(file.open(path));
  const ReadResult got = readEverything(file);
  ::unlink(path);

  // Enough messages and regions that the comparison covers repairs and skipped garbage, not only
  // clean reads.
  EXPECT_GT(expected.messages.size(), 1500u);
  EXPECT_GT(expected.regions.size(), 500u);
  EXPECT_EQ(got.result, expected.result);
  EXPECT_EQ(got.regions, expected.regions);
  ASSERT_EQ(got.messages.size(), expected.messages.size());
  // ASSERT_TRUE on == avoids printing strings of hundreds of kilobytes and stops at the first
  // index that differs.
  for (size_t i = 0; i < got.messages.size(); ++i) ASSERT_TRUE(got.messages[i] == expected.messages[i]) << i;
  EXPECT_EQ(file.position(), whole.position());
  // The file stream's buffer stays within four pieces, although single bodies reach 300000 bytes.
  EXPECT_LE(file.bufferCapacity(), 4 * InputStream::kPieceSize);
}

}  // namespace
