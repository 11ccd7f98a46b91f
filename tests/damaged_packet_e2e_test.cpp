// End-to-end runs over packets that peers and mailers really deliver damaged:
// a packet still being written (cut inside a message), and a packet whose
// writer lost the NUL after a to-name.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <regex>

#include "message/message.h"
#include "tests/packet_builder.h"
#include "tests/test_util.h"

namespace {

const HeaderSpec kSender{{1, 2, 3, 0}};

class DamagedPacketTest : public ::testing::Test {
 protected:
  ProgramResult run(std::vector<std::string> args = {}) {
    args.push_back("-d" + dir.path());
    args.push_back("-l" + work.file("log"));
    return runProgram(VANDRY_BINARY, {args, {}, work.path()});
  }
  void put(const std::string& name, const std::string& bytes) { writeFile(dir.file(name), bytes); }
  std::string path(const std::string& name) const { return dir.file(name); }

  // The new packets, named DDHHMMSS.pkt.
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    for (const std::string& n : directoryNames(dir.path()))
      if (std::regex_match(n, std::regex("[0-9]{8}\\.pkt"))) names.push_back(n);
    return names;
  }
  // The one new packet's bytes with its creation time blanked out.
  std::string output() const {
    std::vector<std::string> names = outputs();
    if (names.size() != 1) return "outputs: " + std::to_string(names.size());
    return withoutTime(readFile(path(names[0])));
  }
  static std::string withoutTime(std::string bytes) {
    if (bytes.size() >= 16) std::fill(bytes.begin() + 4, bytes.begin() + 16, '\0');
    return bytes;
  }

  TempDir dir;
  TempDir work;
};

// Twenty echomail messages of about 800 bytes each, as a tosser sends them.
std::vector<std::string> twentyMessages() {
  std::vector<std::string> messages;
  for (int i = 0; i < 20; ++i)
    messages.push_back(buildMessage({.subject = "Packet sizes " + std::to_string(i),
                                     .body = echoBody("N5020.SYSOP", std::string(750, 'a' + i) +
                                                                         "\r--- \rSEEN-BY: 2/3\r")}));
  return messages;
}

size_t sizeOf(const std::vector<std::string>& messages, size_t count) {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) n += messages[i].size();
  return n;
}

std::string regionText(uint64_t offset, uint64_t length) {
  char line[128];
  std::snprintf(line, sizeof line, "removed garbage; offset $%" PRIx64 " to $%" PRIx64 " (%" PRIu64 " bytes)",
                offset, offset + length - 1, length);
  return line;
}

// The first half of the packet, cut 600 bytes into the eleventh message's
// body, as a mailer that writes in place or a `cp` leaves it.
TEST_F(DamagedPacketTest, HalfWrittenPacketIsNotTakenUntilItIsWhole) {
  const std::vector<std::string> messages = twentyMessages();
  const std::string whole = buildPacket(kSender, messages);
  const size_t cutAt = 58 + sizeOf(messages, 10) + 600;
  const std::string half = whole.substr(0, cutAt);
  put("in.pkt", half);

  ProgramResult r = run();
  EXPECT_EQ(r.status, 75) << r.out;  // mail stayed behind
  EXPECT_NE(r.out.find("\n  error processing " + path("in.pkt") +
                       "\n    invalid packed message"
                       "\n    skipping packets from 1:2/3.0\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(readFile(path("in.pkt")), half);
  EXPECT_EQ(directoryNames(dir.path()), std::vector<std::string>{"in.pkt"});
  const std::string log = readFile(work.file("log"));
  EXPECT_NE(log.find(" VNDR   invalid packed message\n"), std::string::npos) << log;

  // The writer finishes; the next run takes every message.
  put("in.pkt", whole);
  r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("  20 messages were processed"), std::string::npos) << r.out;
  EXPECT_FALSE(fileExists(path("in.pkt")));
  EXPECT_EQ(output(), withoutTime(whole));
}

// With -g the cut message is garbage up to the end of the file: it counts
// toward the limit, so a packet that lost more than allowed is kept renamed.
TEST_F(DamagedPacketTest, HalfWrittenPacketWithGarbageRemoval) {
  const std::vector<std::string> messages = twentyMessages();
  const std::string whole = buildPacket(kSender, messages);
  const size_t regionStart = 58 + sizeOf(messages, 10);
  const size_t cutAt = regionStart + 600;
  const std::string half = whole.substr(0, cutAt);
  const std::vector<std::string> firstTen(messages.begin(), messages.begin() + 10);
  const struct {
    const char* limit;
    bool renamed;
  } cases[] = {{"-g512", true}, {"-g1000000", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    for (const std::string& n : directoryNames(dir.path())) std::remove(path(n).c_str());
    put("in.pkt", half);
    ProgramResult r = run({c.limit});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("  removed 600 bytes garbage in " + path("in.pkt") + " from 1:2/3.0\n"
                         "    " + regionText(regionStart, 600) + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(output(), withoutTime(buildPacket(kSender, firstTen)));
    EXPECT_FALSE(fileExists(path("in.pkt")));
    if (c.renamed) {
      EXPECT_EQ(readFile(path("in.bad")), half);
    } else {
      EXPECT_FALSE(fileExists(path("in.bad")));
    }
  }
}

// A writer that loses the NUL after a to-name makes the fields slide: the
// damaged message is skipped as garbage, and the intact one after it is
// written, not swallowed.
TEST_F(DamagedPacketTest, LostNulAfterTheToNameSkipsOnlyThatMessage) {
  MessageSpec a{.to = "Oleg Kozlov",
                .from = "Lars Lebedev",
                .subject = "Re: Packet sizes",
                .body = echoBody("N5020.SYSOP", "\x01MSGID: 2:5020/1 1\rtext\r")};
  std::string damaged = buildMessage(a);
  damaged.erase(MessageHeader::kSize + a.to.size(), 1);
  const std::string b = buildMessage({.to = "All", .body = echoBody("N5020.SYSOP")});
  put("in.pkt", buildPacket(kSender, {damaged, b}));

  ProgramResult r = run({"-g512"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(output(), withoutTime(buildPacket(kSender, {b})));
  EXPECT_NE(r.out.find("  removed " + std::to_string(damaged.size()) + " bytes garbage in " +
                       path("in.pkt") + " from 1:2/3.0\n"
                       "    " + regionText(58, damaged.size()) + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fileExists(path("in.pkt")));

  // Without -g the group fails and the packet stays.
  const std::string packet = buildPacket(kSender, {damaged, b});
  put("again.pkt", packet);
  for (const std::string& n : outputs()) std::remove(path(n).c_str());
  r = run();
  EXPECT_EQ(r.status, 75) << r.out;
  EXPECT_NE(r.out.find("\n  error processing " + path("again.pkt") + "\n    invalid packed message\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(readFile(path("again.pkt")), packet);
  EXPECT_TRUE(outputs().empty());
}

}  // namespace
