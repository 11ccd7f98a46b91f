/*
 * Tests PacketWriter and uniquePacketName against real files in a temporary directory, with the
 * zone forced to UTC so that each DDHHMMSS name follows from a fixed time_t. Messages and headers
 * come from the test builders, so what the writer puts after the first 58 bytes of a file can be
 * compared byte for byte with the builders' output. Each test drives the writer through
 * startPacket, message writes and closePacket, then finish or discard, and checks the names,
 * contents, modes and presence of the resulting files.
 */
#include "packet/packet_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/input_stream.h"
#include "message/message.h"
#include "tests/packet_builder.h"
#include "tests/test_util.h"

namespace {

// Splits a built message into its fixed-size header and the strings after it, so that writing it
// back out reproduces buildMessage's bytes exactly.
Message makeMessage(const std::string& subject) {
  Message m;
  MessageSpec fixture;
  fixture.subject = subject;
  std::string bytes = buildMessage(fixture);
  std::copy(bytes.begin(), bytes.begin() + MessageHeader::kSize, m.header.bytes.begin());
  m.strings = bytes.substr(MessageHeader::kSize);
  return m;
}

// Reads a built header back through PacketHeader::read, so the writer starts from a header parsed
// the way one from an incoming packet would be.
PacketHeader groupHeader() {
  InputStream in(buildHeader(HeaderSpec{{1, 2, 3, 4}, {5, 6, 7, 8}, "PW", true}));
  PacketHeader h;
  h.read(in);
  return h;
}

class PacketWriterTest : public ::testing::Test {
 protected:
  // Without this, localtime_r in uniquePacketName would use the machine's zone, and the names in
  // the tests would not be predictable.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  TempDir dir;
};

// A limit of 2 with three messages gives two files: "one" and "two" in the first, and "three" in a
// second file, started by beginMessage once messageCount_ reaches 2.
TEST_F(PacketWriterTest, StartsANewFileAtTheLimitAndTerminatesEach) {
  PacketWriter writer(dir.path(), 2);
  PacketHeader header = groupHeader();
  ASSERT_EQ(writer.startPacket(header), 0);
  for (const char* s : {"one", "two", "three"}) ASSERT_EQ(writer.writeMessage(makeMessage(s)), 0);
  ASSERT_EQ(writer.closePacket(), 0);
  std::vector<std::string> files = writer.createdNames();
  ASSERT_EQ(files.size(), 2u);

  std::string expectedHeader = buildHeader(HeaderSpec{{1, 2, 3, 4}, {5, 6, 7, 8}, "PW", true});
  for (size_t f = 0; f < files.size(); ++f) {
    SCOPED_TRACE(files[f]);
    EXPECT_EQ(files[f].substr(files[f].size() - 4), ".pk$");
    std::string bytes = readFile(files[f]);
    // Every byte of the first packet's header but the creation time (4..15).
    EXPECT_EQ(bytes.substr(0, 4), expectedHeader.substr(0, 4));
    EXPECT_EQ(bytes.substr(16, 42), expectedHeader.substr(16, 42));
    std::string body;
    for (const char* s : f == 0 ? std::vector<const char*>{"one", "two"} : std::vector<const char*>{"three"}) {
      MessageSpec fixture;
      fixture.subject = s;
      body += buildMessage(fixture);
    }
    // Each file ends with closePacket's two zero bytes right after its messages.
    EXPECT_EQ(bytes.substr(58), body + std::string(2, '\0'));
    struct stat st;
    ASSERT_EQ(stat(files[f].c_str(), &st), 0);
    // The temporary files must be readable and writable by their owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  ASSERT_EQ(writer.finish(), 0);
  std::vector<std::string> finals = writer.createdNames();
  for (const std::string& name : finals) {
    EXPECT_EQ(name.substr(name.size() - 4), ".pkt");
    EXPECT_TRUE(fileExists(name));
  }
  // Both files may be finished in the same second; the seconds recorded in finalSeconds_ still
  // make their names differ.
  EXPECT_NE(finals[0], finals[1]);
  for (const std::string& temp : files) EXPECT_FALSE(fileExists(temp));
}

TEST_F(PacketWriterTest, UniqueNamesSkipTakenSecondsPerExtension) {
  time_t t = 1700000000;  // 14th, 22:13:20 UTC
  writeFile(dir.file("14221320.pk$"), "");
  writeFile(dir.file("14221321.pk$"), "");
  // 14221320 and 14221321 are taken and 14221322 is free, so the third second is returned and t is
  // left one past it, at 1700000003.
  std::optional<std::string> name = uniquePacketName(dir.path(), ".pk$", t);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, dir.file("14221322.pk$"));
  EXPECT_EQ(t, 1700000003);
  // A temporary name does not block the final one.
  t = 1700000000;
  // The extension is part of the tested name, so the same second is free for ".pkt".
  EXPECT_EQ(*uniquePacketName(dir.path(), ".pkt", t), dir.file("14221320.pkt"));
}

// A limit of 1 makes the second message start a second file; discard must unlink both.
TEST_F(PacketWriterTest, DiscardRemovesEveryCreatedFile) {
  PacketWriter writer(dir.path(), 1);
  ASSERT_EQ(writer.startPacket(groupHeader()), 0);
  ASSERT_EQ(writer.writeMessage(makeMessage("a")), 0);
  ASSERT_EQ(writer.writeMessage(makeMessage("b")), 0);
  EXPECT_EQ(writer.createdNames().size(), 2u);
  writer.discard();
  EXPECT_TRUE(directoryNames(dir.path()).empty());
}

TEST_F(PacketWriterTest, FinishFailsWhenAFileCannotBeRenamed) {
  PacketWriter writer(dir.path(), 1);
  ASSERT_EQ(writer.startPacket(groupHeader()), 0);
  ASSERT_EQ(writer.writeMessage(makeMessage("a")), 0);
  ASSERT_EQ(writer.writeMessage(makeMessage("b")), 0);
  ASSERT_EQ(writer.closePacket(), 0);
  // With the second temporary file gone, its rename fails, and finish returns 1 after the first
  // file has already received its ".pkt" name.
  unlink(writer.createdNames()[1].c_str());
  EXPECT_EQ(writer.finish(), 1);
  // The caller then discards: the one that was renamed goes too.
  writer.discard();
  EXPECT_TRUE(directoryNames(dir.path()).empty());
}

TEST_F(PacketWriterTest, StartFailsWhenTheFileCannotBeCreated) {
  // lstat of a name under a missing directory fails with ENOENT, so the name search succeeds and
  // the failure comes only from creating the file.
  PacketWriter writer(dir.file("missing"), 10);
  EXPECT_EQ(writer.startPacket(groupHeader()), 1);
  // An existing file is never opened for writing, let alone truncated.
  writeFile(dir.file("x"), "keep");
  OutputFile out;
  EXPECT_FALSE(out.create(dir.file("x")));
  EXPECT_FALSE(out.close());
  EXPECT_EQ(readFile(dir.file("x")), "keep");
}

// Writes the message as three parts, as the window writes a split message;
// the middle one fails when fail is set.
int writeThrice(PacketWriter& writer, const Message& message, bool fail = false) {
  // beginMessage is called once, so all three parts count as a single message toward the limit.
  if (writer.beginMessage() != 0) return 1;
  for (int i = 0; i < 3; ++i) {
    if (fail && i == 1) return 1;
    if (writer.writePart(message) != 0) return 1;
  }
  return 0;
}

// "a" (three parts) and "b" (only its first part written) fill the limit of 2, so "c" starts the
// second file: a+a+a+b, then c+c+c.
TEST_F(PacketWriterTest, ASplitMessageCountsOnceAndStaysInOnePacket) {
  PacketWriter writer(dir.path(), 2);
  ASSERT_EQ(writer.startPacket(groupHeader()), 0);
  ASSERT_EQ(writeThrice(writer, makeMessage("a")), 0);
  // A message whose write failed counts toward the limit as well.
  EXPECT_EQ(writeThrice(writer, makeMessage("b"), true), 1);
  ASSERT_EQ(writeThrice(writer, makeMessage("c")), 0);
  ASSERT_EQ(writer.closePacket(), 0);
  std::vector<std::string> files = writer.createdNames();
  ASSERT_EQ(files.size(), 2u);
  std::string a = buildMessage(MessageSpec{.subject = "a"});
  std::string b = buildMessage(MessageSpec{.subject = "b"});
  std::string c = buildMessage(MessageSpec{.subject = "c"});
  EXPECT_EQ(readFile(files[0]).substr(58), a + a + a + b + std::string(2, '\0'));
  EXPECT_EQ(readFile(files[1]).substr(58), c + c + c + std::string(2, '\0'));
}

}  // namespace
