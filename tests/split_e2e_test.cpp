// End-to-end runs with splitting and joining on.
#include <gtest/gtest.h>

#include <regex>

#include "split/message_split.h"
#include "split/split_kludge.h"
#include "tests/message_fixture.h"
#include "tests/packet_builder.h"
#include "tests/test_util.h"

namespace {

// The two senders differ in their first address, so their packets form separate groups; only
// kAlice's header carries a second address and the password "PW".
const HeaderSpec kAlice{{1, 2, 3, 0}, {1, 2, 1, 0}, "PW"};
const HeaderSpec kBob{{1, 2, 7, 0}};

std::string shortEcho(const std::string& subject) {
  return buildMessage({.subject = subject, .body = echoBody("ECHO", "short\r")});
}

// About 20000 bytes of echomail: three parts at 8000.
std::string longEcho(const std::string& subject = "Long one") {
  // Three hundred lines of about 60 bytes make up most of the message. The fixed date means a
  // later join can be compared byte for byte with a fresh longEcho().
  std::string text = "\x01MSGID: 1:2/3 1234abcd\r\x01PID: test\r";
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " " + std::string(50, '.') + "\r";
  text += "--- test\r * Origin: Home (1:2/3)\rSEEN-BY: 2/1 3\r\x01PATH: 2/3\r";
  return buildMessage({.date = dateField("07 Mar 94  12:34:56"), .subject = subject,
                       .body = echoBody("ECHO", text)});
}

// splitMessage gets the same 8000-byte limit as the runs' -s8000, with number as the parts'
// message number; each part is returned as packed bytes, ready for buildPacket.
std::vector<std::string> partsOf(const std::string& packed, uint32_t number) {
  std::vector<std::string> parts;
  for (const Message& p : splitMessage(readMessage(packed), 8000, number)) parts.push_back(packedBytes(p));
  return parts;
}

class SplitRunTest : public ::testing::Test {
 protected:
  // Every run works on the packet directory through -d, with no extra environment and the separate
  // work directory as its current directory.
  ProgramResult run(std::vector<std::string> args) {
    args.push_back("-d" + dir.path());
    return runProgram(VANDRY_BINARY, {args, {}, work.path()});
  }
  void put(const std::string& name, const std::string& bytes) { writeFile(dir.file(name), bytes); }

  // The new packets' bytes, in name order.
  std::vector<std::string> outputs() const {
    std::vector<std::string> packets;
    // Only eight-digit ".pkt" names count, so input packets such as in.pkt or a.pkt are left out;
    // directoryNames has already sorted the names.
    for (const std::string& n : directoryNames(dir.path()))
      if (std::regex_match(n, std::regex("[0-9]{8}\\.pkt"))) packets.push_back(readFile(dir.file(n)));
    return packets;
  }
  static std::vector<Message> messagesOf(const std::string& packet) {
    // Skips the 58-byte type 2 packet header and reads messages until readPacked fails or a
    // message is not isHeld().
    InputStream in(packet.substr(58));
    std::vector<Message> messages;
    for (Message m; readPacked(m, in) == 0 && m.isHeld(); m = Message()) messages.push_back(std::move(m));
    return messages;
  }
  // Without the packet's creation time and the split time and message
  // number of its SPLIT lines.
  static std::string comparable(std::string packet) {
    // Bytes 4 to 15 of the packet header hold the creation time.
    std::fill(packet.begin() + 4, packet.begin() + 16, '\0');
    for (size_t at = packet.find("\x01SPLIT: "); at != std::string::npos;
         at = packet.find("\x01SPLIT: ", at + 1)) {
      // splitId starts right after the 8 bytes of "\x01SPLIT: ", so its message number,
      // splitId.substr(32), sits at at + 40. Equal-length replacements keep the offsets of later
      // SPLIT lines valid.
      packet.replace(at + 8, 18, 18, '#');
      packet.replace(at + 40, 5, 5, '#');
    }
    return packet;
  }

  // dir is the packet directory given with -d; work is only the runs' current directory.
  TempDir dir;
  TempDir work;
};

TEST_F(SplitRunTest, LongMessagesLeaveAsPartsAndASecondRunJoinsAndSplitsThemAgain) {
  // With -p2, the first packet holds "a" and the three parts (four messages), and the second holds
  // "b" and "c".
  put("in.pkt", buildPacket(kAlice, {shortEcho("a"), longEcho(), shortEcho("b"), shortEcho("c")}));
  ProgramResult first = run({"-s8000", "-p2"});
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find("\n  1 messages were split into 3 parts.\n"), std::string::npos) << first.out;
  // The parts count as one message toward -p2 and share a packet.
  std::vector<std::string> packets = outputs();
  ASSERT_EQ(packets.size(), 2u);
  std::vector<Message> one = messagesOf(packets[0]), two = messagesOf(packets[1]);
  // Which of the two new packets sorts first is not fixed, so the one with four messages is moved
  // to the front, together with its bytes.
  if (one.size() != 4) std::swap(one, two), std::swap(packets[0], packets[1]);
  ASSERT_EQ(one.size(), 4u);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(one[0].subject(), "a");
  for (int i = 1; i <= 3; ++i) {
    Message& part = one[i];
    // Part 1 keeps the subject; parts 2 and 3 get "2 " and "3 " in front of it.
    EXPECT_EQ(part.subject(), i == 1 ? "Long one" : std::to_string(i) + " Long one");
    ASSERT_TRUE(SplitKludge::recognise(part));
    EXPECT_EQ(part.partNumber, static_cast<uint32_t>(i));
    EXPECT_EQ(part.partCount, 3u);
    EXPECT_LE(part.stringsLength(), 8000u - 101);
    // Numbered by the messages written before it in the run.
    EXPECT_EQ(part.splitId.substr(32), "1    ");
  }

  // The second run reads its own output: the three parts join back into one message, so four
  // messages are counted, and that message is split again. Apart from the masked times and
  // numbers, the packets must be the first run's.
  ProgramResult second = run({"-s8000", "-p2"});
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_NE(second.out.find("\n  4 messages were processed in"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("\n  1 messages were split into 3 parts.\n"), std::string::npos);
  std::vector<std::string> again = outputs();
  ASSERT_EQ(again.size(), 2u);
  if (messagesOf(again[0]).size() != 4) std::swap(again[0], again[1]);
  EXPECT_EQ(comparable(again[0]), comparable(packets[0]));
  EXPECT_EQ(comparable(again[1]), comparable(packets[1]));

  // A third run with a larger limit joins the parts into the message.
  ProgramResult third = run({"-s64000"});
  ASSERT_EQ(third.status, 0);
  EXPECT_NE(third.out.find("\n  0 messages were split into 0 parts.\n"), std::string::npos);
  std::vector<std::string> joined = outputs();
  ASSERT_EQ(joined.size(), 1u);
  std::vector<Message> messages = messagesOf(joined[0]);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(packedBytes(messages[1]), longEcho());
}

TEST_F(SplitRunTest, PartsJoinAcrossThePacketsOfAGroupInAnyOrder) {
  // Part 2 goes to two senders; only kAlice's three parts complete a set, so "3 messages" counts
  // x, the joined message and kBob's lone part.
  std::vector<std::string> parts = partsOf(longEcho(), 5);
  ASSERT_EQ(parts.size(), 3u);
  // A group's packets are read in name order: parts 3, 1, 2.
  put("a.pkt", buildPacket(kAlice, {parts[2]}));
  put("b.pkt", buildPacket(kAlice, {shortEcho("x"), parts[0]}));
  put("c.pkt", buildPacket(kAlice, {parts[1]}));
  // Another sender's copy of part 2 stays alone.
  put("d.pkt", buildPacket(kBob, {parts[1]}));
  ProgramResult r = run({"-s64000"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\n  3 messages were processed in"), std::string::npos) << r.out;
  std::vector<std::string> packets = outputs();
  ASSERT_EQ(packets.size(), 2u);
  std::vector<std::string> got = {comparable(packets[0]), comparable(packets[1])};
  std::vector<std::string> want = {comparable(buildPacket(kAlice, {shortEcho("x"), longEcho()})),
                                   comparable(buildPacket(kBob, {parts[1]}))};
  // Output names do not say which sender's packet is which, so both lists are sorted before
  // comparing.
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST_F(SplitRunTest, WithoutASplitSizePartsAreOrdinaryMessages) {
  std::vector<std::string> parts = partsOf(longEcho(), 5);
  const std::string packet = buildPacket(kAlice, {parts[2], parts[0], parts[1], longEcho("whole")});
  put("in.pkt", packet);
  // With -s0, neither the parts nor the long "whole" message are changed; the one output must
  // equal the input packet apart from the masked fields.
  ProgramResult r = run({"-s0"});
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> packets = outputs();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(comparable(packets[0]), comparable(packet));
}

}  // namespace
