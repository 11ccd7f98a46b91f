#include "packet/packet_header.h"

#include <gtest/gtest.h>

#include "base/input_stream.h"
#include "base/output_file.h"
#include "tests/packet_builder.h"
#include "tests/test_util.h"

namespace {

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
    PacketHeader h = readHeader(bytes + "rest", &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(h.senderText(), c.sender);
    EXPECT_EQ(h.groupKey, c.key);
  }
}

TEST(PacketHeaderTest, ShortReadKeepsWhatWasRead) {
  // 20 to 57 bytes: the type field was read, the key stays empty.
  std::string full = buildHeader(HeaderSpec{});
  int r = -1;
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
  EXPECT_EQ(readFile(dir.file("h")), bytes);

  setenv("TZ", "UTC", 1);
  tzset();
  h.stampCreationTime(1700000000);  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(h.word(4), 2023);
  EXPECT_EQ(h.word(6), 10);
  EXPECT_EQ(h.word(8), 14);
  EXPECT_EQ(h.word(10), 22);
  EXPECT_EQ(h.word(12), 13);
  EXPECT_EQ(h.word(14), 20);
}

}  // namespace
