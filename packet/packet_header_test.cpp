/*
 * These tests build header bytes with the test builder, read them back through an InputStream and
 * check what PacketHeader derives from them: the packet type, sender text, group key, variant and
 * creation-time test. They also cover what stays after a short read, and check that write gives
 * back the same 58 bytes and that stampCreationTime fills the six words from offset 4.
 */
#include "packet/packet_header.h"

#include <gtest/gtest.h>

#include "base/input_stream.h"
#include "base/output_file.h"
#include "tests/packet_builder.h"
#include "tests/test_util.h"

namespace {

// The header is returned even when read fails, so a test can look at what a short read left. The
// caller passes result only when it wants read's return value.
PacketHeader readHeader(const std::string& bytes, int* result = nullptr) {
  InputStream in(bytes);
  PacketHeader h;
  int r = h.read(in);
  if (result) *result = r;
  return h;
}

TEST(PacketHeaderTest, NewHeaderIsNeverAPacket) {
  PacketHeader h;
  EXPECT_EQ(h.packetType(), 3);
  EXPECT_TRUE(h.groupKey.empty());
}

TEST(PacketHeaderTest, SenderAndGroupKey) {
  struct Case {
    const char* name;
    HeaderSpec fixture;
    // These words are little-endian: the validation copy sits at 40-41 and the capability word at
    // 44-45. 0x0100 is 0x0001 byte-swapped, so only the first case passes the point test and shows
    // point 4.
    uint16_t capValidation, capWord;  // overrides the builder's point fields
    const char* sender;
    const char* key;
  } cases[] = {
      {"point fields", {{1, 2, 3, 4}, {}, "SECRET"}, 0x0100, 0x0001, "1:2/3.4", "1:2/3.4!SECRET"},
      {"copy not swapped", {{1, 2, 3, 4}, {}, ""}, 0x0001, 0x0001, "1:2/3.0", "1:2/3.0!"},
      {"no capability", {{1, 2, 3, 4}, {}, ""}, 0x0100, 0x0000, "1:2/3.0", "1:2/3.0!"},
      {"unsigned fields", {{65535, 40000, 32768, 0}, {}, "x"}, 0, 0, "65535:40000/32768.0",
       "65535:40000/32768.0!x"},
      {"eight byte password", {{2, 5, 6, 0}, {}, "ABCDEFGH"}, 0, 0, "2:5/6.0", "2:5/6.0!ABCDEFGH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = buildHeader(c.fixture);
    bytes[40] = static_cast<char>(c.capValidation & 0xff);
    bytes[41] = static_cast<char>(c.capValidation >> 8);
    bytes[44] = static_cast<char>(c.capWord & 0xff);
    bytes[45] = static_cast<char>(c.capWord >> 8);
    int r = -1;
    // The extra bytes after the header must not matter, because read takes only its 58.
    PacketHeader h = readHeader(bytes + "rest", &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(h.senderText(), c.sender);
    EXPECT_EQ(h.groupKey, c.key);
  }
}

TEST(PacketHeaderTest, VariantsGiveTheirSenderAndKey) {
  using namespace std::string_literals;
  HeaderSpec fsc48{{1, 65535, 3, 7}, {}, "", true};
  fsc48.auxNet = 2;
  HeaderSpec node22{{1, 2, 3, 0}, {1, 2, 4, 0}, "PW"};
  node22.type22 = true;
  node22.origDomain = "fidonet";
  HeaderSpec point22 = node22;
  point22.orig.point = 9;
  point22.origDomain = "eightchr";
  HeaderSpec plainBaud2{{1, 2, 3, 4}, {}, "", true};  // 2+ fields, but the baud word says 2.2
  struct Case {
    const char* name;
    HeaderSpec fixture;
    const char* variant;
    const char* sender;
    // This is a std::string built from s-literals, so the NUL between password and domain stays in
    // the expected key; a const char* would end there.
    std::string key;
  } cases[] = {
      {"type 2", {{1, 2, 3, 4}}, "2", "1:2/3.0", "1:2/3.0!"},
      {"type 2+", {{1, 2, 3, 4}, {}, "", true}, "2+", "1:2/3.4", "1:2/3.4!"},
      {"2+ with net 65535, as read", fsc48, "2+", "1:65535/3.7", "1:65535/3.7!"},
      {"2.2 node", node22, "2.2", "1:2/3.0", "1:2/3.0!PW\0fidonet"s},
      {"2.2 point, 8-byte domain", point22, "2.2", "1:2/3.9", "1:2/3.9!PW\0eightchr"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketHeader h = readHeader(buildHeader(c.fixture));
    EXPECT_STREQ(h.variantText(), c.variant);
    EXPECT_EQ(h.senderText(), c.sender);
    EXPECT_EQ(h.groupKey, c.key);
    // hasCreationTime is false only for the 2.2 cases.
    EXPECT_EQ(h.hasCreationTime(), std::string(c.variant) != "2.2");
  }
  // The baud word decides: a 2+ header that says 2.2 there is read as 2.2,
  // its point from offset 4 (here the year's low word).
  std::string bytes = buildHeader(plainBaud2);
  bytes[16] = 2;
  PacketHeader h = readHeader(bytes);
  EXPECT_STREQ(h.variantText(), "2.2");
  EXPECT_EQ(h.senderText(), "1:2/3.1994");
}

TEST(PacketHeaderTest, ShortReadKeepsWhatWasRead) {
  // 20 to 57 bytes: the type field was read, the key stays empty.
  std::string full = buildHeader(HeaderSpec{});
  int r = -1;
  // Twenty bytes cover the type word at 18-19, so type 2 is read. The key stays empty because read
  // returned 1 before forming it.
  PacketHeader h = readHeader(full.substr(0, 20), &r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(h.packetType(), 2);
  EXPECT_TRUE(h.groupKey.empty());
  // Without byte 18 the preset type 3 stays.
  h = readHeader(full.substr(0, 18), &r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(h.packetType(), 3);
}

TEST(PacketHeaderTest, WriteReproducesBytesAndStampsTime) {
  TempDir dir;
  std::string bytes = buildHeader(HeaderSpec{{1, 2, 3, 4}, {5, 6, 7, 8}, "PW", true});
  PacketHeader h = readHeader(bytes);
  OutputFile out;
  ASSERT_TRUE(out.create(dir.file("h")));
  EXPECT_EQ(h.write(out), 0);
  ASSERT_TRUE(out.close());
  // The file must equal the input byte for byte, including the 2+ point fields.
  EXPECT_EQ(readFile(dir.file("h")), bytes);

  // With TZ set to UTC, the local time that stampCreationTime uses matches the fixed expectations
  // on any machine. This changes the environment for the rest of the process.
  setenv("TZ", "UTC", 1);
  tzset();
  h.stampCreationTime(1700000000);  // 2023-11-14 22:13:20 UTC
  // Each field is a 16-bit word, in order: year, month counted from 0, day, hour, minute and
  // second.
  EXPECT_EQ(h.word(4), 2023);
  EXPECT_EQ(h.word(6), 10);
  EXPECT_EQ(h.word(8), 14);
  EXPECT_EQ(h.word(10), 22);
  EXPECT_EQ(h.word(12), 13);
  EXPECT_EQ(h.word(14), 20);
}

}  // namespace
