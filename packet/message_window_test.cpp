#include "packet/message_window.h"

#include <gtest/gtest.h>

#include <random>

#include "base/input_stream.h"
#include "packet/packet_writer.h"
#include "split/message_split.h"
#include "split/split_kludge.h"
#include "tests/message_fixture.h"
#include "tests/packet_builder.h"
#include "tests/test_util.h"

namespace {

std::string echo(const std::string& area, const std::string& subject,
                 const std::string& date = "01 Jan 80  00:00:00") {
  MessageSpec m;
  m.subject = subject;
  // A one-blank date is one byte short of the field, as remote systems write it.
  m.date = date.size() == 18 ? date + '\0' : dateField(date);
  m.body = echoBody(area);
  return buildMessage(m);
}

InputStream packetBody(const std::vector<std::string>& messages) {
  std::string bytes;
  for (const std::string& m : messages) bytes += m;
  return InputStream(bytes + std::string(2, '\0'));
}

// A window writing into packets in a temporary directory.
struct WindowRig {
  explicit WindowRig(uint32_t packetLimit = 1000,
                     size_t partTableLimit = MessageWindow::kDefaultPartTableLimit)
      : writer(dir.path(), packetLimit), window(1000, 200, partTableLimit) {
    window.reset(100);
    InputStream in(buildHeader(HeaderSpec{}));
    PacketHeader header;
    header.read(in);
    writer.startPacket(header);
  }

  int read(const std::vector<std::string>& messages) {
    InputStream in = packetBody(messages);
    RegionList regions;
    return window.readPacket(in, writer, regions);
  }

  // Subjects of the messages written so far, in file order. Closes the
  // current file so it can be read, and starts another for what follows.
  std::vector<std::string> written() {
    std::vector<std::string> subjects;
    for (const Message& m : writtenMessages()) subjects.emplace_back(m.subject());
    return subjects;
  }

  std::vector<Message> writtenMessages() {
    std::vector<Message> messages;
    writer.closePacket();
    PacketHeader copy = writer.headerCopy();
    std::vector<std::string> names = writer.createdNames();
    writer.startPacket(copy);
    for (const std::string& name : names) {
      std::string bytes = readFile(name);
      InputStream in(bytes.substr(PacketHeader::kSize));
      for (Message m; readPacked(m, in) == 0 && m.isHeld(); m = Message())
        messages.push_back(std::move(m));
    }
    return messages;
  }

  TempDir dir;
  PacketWriter writer;
  MessageWindow window;
};

class MessageWindowTest : public ::testing::Test, protected WindowRig {};

TEST_F(MessageWindowTest, FullWindowWritesTheLongestAreaThenLastAreaFirst) {
  window.setWindowSize(3);
  ASSERT_EQ(read({echo("ALPHA", "a1"), echo("BETA", "b1"), echo("ALPHA", "a2"),
                  echo("GAMMA", "g1")}),
            0);
  // Full before GAMMA: lastArea was empty, so the longest area went.
  EXPECT_EQ(written(), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(window.lastArea(), "ALPHA");
  EXPECT_EQ(window.heldCount(), 2u);
  EXPECT_TRUE(window.areaTable().contains(""));

  // ALPHA comes back: when the window is full again (before the read that
  // finds the closing zero word) it goes first.
  ASSERT_EQ(read({echo("ALPHA", "a3")}), 0);
  EXPECT_EQ(written(), (std::vector<std::string>{"a1", "a2", "a3"}));
}

TEST_F(MessageWindowTest, LongAreaNamesOutliveTheMessagesWrittenOut) {
  // Names past a short string's own room: the window's last area and the
  // table's keys are texts of their own, not views of messages dropped.
  const std::string alpha = "FIDOTEST.GENERAL.CHAT", beta = "FIDOTEST.GENERAL.HELP";
  window.setWindowSize(3);
  ASSERT_EQ(read({echo(alpha, "a1"), echo(beta, "b1"), echo(alpha, "a2"), echo(beta, "b2")}), 0);
  EXPECT_EQ(window.lastArea(), alpha);
  ASSERT_EQ(read({echo(alpha, "a3"), echo(beta, "b3")}), 0);
  EXPECT_EQ(window.lastArea(), beta);
  ASSERT_EQ(read({echo(alpha, "a4")}), 0);
  ASSERT_EQ(window.flushAll(writer), 0);
  EXPECT_EQ(window.lastArea(), alpha);
  std::vector<std::string> seen;
  for (const Message& m : writtenMessages()) seen.push_back(std::string(m.subject()) + " " + std::string(m.area()));
  EXPECT_EQ(seen, (std::vector<std::string>{"a1 " + alpha, "a2 " + alpha, "a3 " + alpha, "b1 " + beta,
                                            "b2 " + beta, "b3 " + beta, "a4 " + alpha}));
}

TEST_F(MessageWindowTest, LastAreaIsWrittenOutBeforeALongerArea) {
  window.setWindowSize(3);
  ASSERT_EQ(read({echo("A", "a1"), echo("A", "a2"), echo("B", "b1"), echo("B", "b2"),
                  echo("A", "a3"), echo("C", "c1")}),
            0);
  ASSERT_EQ(window.flushAll(writer), 0);
  std::vector<std::string> subjects = written();
  ASSERT_EQ(subjects.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(subjects.begin(), subjects.begin() + 3),
            (std::vector<std::string>{"a1", "a2", "a3"}));
}

TEST_F(MessageWindowTest, EqualAreasGoInSlotOrderAndFlushAllFollowsTheTable) {
  window.setWindowSize(2);
  // "Y" arrives first, but "X" has the lower slot (88 and 89 of 200). The
  // window is full before the read of the closing zero word.
  ASSERT_EQ(read({echo("Y", "y1"), echo("X", "x1")}), 0);
  EXPECT_EQ(written(), std::vector<std::string>{"x1"});
  // Removing X shrank the table to 4 slots and Z then grew it to 6 ("" 0,
  // Z 1, Y 5), so when the window is full again Z goes before Y.
  ASSERT_EQ(read({echo("Z", "z1")}), 0);
  EXPECT_EQ(written(), (std::vector<std::string>{"x1", "z1"}));
  ASSERT_EQ(window.flushAll(writer), 0);
  EXPECT_EQ(written(), (std::vector<std::string>{"x1", "z1", "y1"}));
  EXPECT_EQ(window.heldCount(), 0u);
  EXPECT_EQ(window.readCount(), 3u);
  EXPECT_EQ(window.writtenCount(), 3u);
}

// The order of writing as the window first found its longest area: by
// walking the whole area table, empty entries and all. Kept as the reference
// that the window's index must reproduce exactly.
struct ReferenceWindow {
  TextHashTable<std::vector<std::string>> table{100};
  std::string lastArea;
  uint32_t windowSize;
  uint32_t held = 0;
  std::vector<std::string> written;

  void read(const std::string& area, const std::string& subject) {
    if (held >= windowSize) flushOne();
    table.findOrInsert(area).push_back(subject);
    ++held;
  }
  void flushOne() {
    std::string key = lastArea;
    std::vector<std::string>* list = &table.findOrInsert(key);
    if (list->empty()) {
      std::vector<std::string>* longest = nullptr;
      table.forEach([&](const std::string& k, std::vector<std::string>& l) {
        if (longest == nullptr || l.size() > longest->size()) {
          longest = &l;
          key = k;
        }
      });
      list = longest;
    }
    written.insert(written.end(), list->begin(), list->end());
    held -= static_cast<uint32_t>(list->size());
    if (!list->empty()) {
      lastArea = key;
      table.remove(key);
    }
  }
  void flushAll() {
    table.forEach([&](const std::string& k, std::vector<std::string>& l) {
      written.insert(written.end(), l.begin(), l.end());
      if (!l.empty()) lastArea = k;
    });
    held = 0;
    table = TextHashTable<std::vector<std::string>>(100);
  }
};

TEST(WindowOrderTest, AreasAreWrittenInTheOrderOfTheTableWalk) {
  std::mt19937 random(17);
  for (int trial = 0; trial < 24; ++trial) {
    SCOPED_TRACE(trial);
    WindowRig rig;
    const uint32_t windowSize = 1 + random() % 40;
    rig.window.setWindowSize(windowSize);
    ReferenceWindow reference{.windowSize = windowSize};
    // From one area to an area for nearly every message.
    const uint32_t areas = std::vector<uint32_t>{1, 3, 20, 200, 100000}[trial % 5];
    uint32_t number = 0;
    for (int group = 0; group < 2; ++group) {
      for (int packet = 0; packet < 3; ++packet) {
        std::vector<std::string> messages;
        for (uint32_t i = random() % 700; i > 0; --i) {
          const std::string area = "AREA" + std::to_string(random() % areas);
          const std::string subject = std::to_string(number++);
          messages.push_back(echo(area, subject));
          reference.read(area, subject);
        }
        ASSERT_EQ(rig.read(messages), 0);
        // The read of the closing zero word comes after a last write-out.
        if (reference.held >= windowSize) reference.flushOne();
      }
      ASSERT_EQ(rig.window.flushAll(rig.writer), 0);
      reference.flushAll();
      EXPECT_EQ(rig.window.lastArea(), reference.lastArea);
    }
    ASSERT_EQ(rig.written(), reference.written);
  }
}

TEST_F(MessageWindowTest, WindowOfOneKeepsArrivalOrder) {
  window.setWindowSize(1);
  ASSERT_EQ(read({echo("A", "a1"), echo("B", "b1"), echo("A", "a2")}), 0);
  ASSERT_EQ(window.flushAll(writer), 0);
  EXPECT_EQ(written(), (std::vector<std::string>{"a1", "b1", "a2"}));
}

TEST_F(MessageWindowTest, SortOrders) {
  std::vector<std::string> messages = {
      echo("A", "Re: Hello", "01 Jan 95  00:00:03"),
      echo("A", "RE: hello", "01 Jan 95  00:00:01"),
      echo("A", "Re^2: Hello", "01 Jan 95  00:00:02"),
      echo("A", "Hello", "01 Jan 95  00:00:02"),
      echo("A", "Re[12]: Hello", "01 Jan 69  00:00:00"),
      echo("A", "Reply: x", "01 Jan 99  00:00:00"),
      echo("A", "apple", "01 Jan 95 00:00:09"),
  };
  struct Case {
    int order;
    std::vector<std::string> subjects;
  } cases[] = {
      {kArrivalOrder,
       {"Re: Hello", "RE: hello", "Re^2: Hello", "Hello", "Re[12]: Hello", "Reply: x", "apple"}},
      {kSubjectOrder,
       {"apple", "RE: hello", "Re^2: Hello", "Hello", "Re: Hello", "Re[12]: Hello", "Reply: x"}},
      // Year 69 is 1969 and wraps to after every date from 1970 on.
      {kTimeOrder,
       {"RE: hello", "Re^2: Hello", "Hello", "Re: Hello", "apple", "Reply: x", "Re[12]: Hello"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    WindowRig rig;
    rig.window.setSortOrder(c.order);
    ASSERT_EQ(rig.read(messages), 0);
    ASSERT_EQ(rig.window.flushAll(rig.writer), 0);
    EXPECT_EQ(rig.written(), c.subjects);
  }
}

TEST_F(MessageWindowTest, ProgressEvery21MessagesAndAtTheEnd) {
  std::vector<uint32_t> shown;
  window.setProgress([&shown](uint32_t n) { shown.push_back(n); });
  std::vector<std::string> fifty(50, echo("A", "s"));
  ASSERT_EQ(read(fifty), 0);
  EXPECT_EQ(shown, (std::vector<uint32_t>{21, 42, 50}));
  shown.clear();
  ASSERT_EQ(read({}), 0);
  EXPECT_EQ(shown, std::vector<uint32_t>{0});
}

TEST_F(MessageWindowTest, ReaderFailureEndsThePacket) {
  MessageSpec bad;
  bad.subject = std::string(73, 's');
  ASSERT_EQ(read({echo("A", "ok"), buildMessage(bad), echo("A", "never")}), 1);
  EXPECT_EQ(errno, kLongSubject);
  EXPECT_EQ(window.heldCount(), 1u);
}

// The packed parts of a long echomail message, split by 8000 bytes.
const std::string kLongBody = [] {
  std::string text = "AREA:ECHO\r\x01MSGID: 1:2/3 1\r";
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + std::string(50, '.') + "\r";
  return text + "--- tear\r * Origin: x (1:2/3)\r";
}();

Message longMessage(const std::string& subject = "Long") {
  MessageSpec fixture;
  fixture.subject = subject;
  fixture.body = kLongBody;
  return messageOf(fixture);
}

std::vector<std::string> partsOf(uint32_t number, const std::string& subject = "Long") {
  std::vector<std::string> packed;
  for (const Message& part : splitMessage(longMessage(subject), 8000, number))
    packed.push_back(packedBytes(part));
  return packed;
}

class WindowJoinTest : public ::testing::Test, protected WindowRig {
 protected:
  // Joined messages are written whole.
  void SetUp() override { window.setSplitSize(64000); }
};

TEST_F(WindowJoinTest, ArrivalOrders) {
  const std::vector<std::string> p = partsOf(7);
  ASSERT_EQ(p.size(), 3u);
  // Each packet: a short message, the parts in the given order, another.
  struct Case {
    const char* what;
    std::vector<int> arrival;  // part numbers
    uint32_t readAfterPacket;  // a joined message counts once
    std::vector<std::string> written;
  } cases[] = {
      // The joined message takes the place of the part that completed it.
      {"3, 1, 2 joins", {3, 1, 2}, 3, {"before", "Long", "after"}},
      // Parts left over are written unchanged at the end of the group.
      {"1, 2, 2, 3 never joins", {1, 2, 2, 3}, 2, {"before", "after", "Long", "2 Long", "2 Long", "3 Long"}},
      {"1, 2, 3, 2: the late part alone", {1, 2, 3, 2}, 3, {"before", "Long", "after", "2 Long"}},
      {"2 missing", {1, 3}, 2, {"before", "after", "Long", "3 Long"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowRig rig;
    rig.window.setSplitSize(64000);
    std::vector<std::string> packet = {echo("ECHO", "before")};
    for (int n : c.arrival) packet.push_back(p[n - 1]);
    packet.push_back(echo("ECHO", "after"));
    ASSERT_EQ(rig.read(packet), 0);
    EXPECT_EQ(rig.window.readCount(), c.readAfterPacket);
    ASSERT_EQ(rig.window.flushAll(rig.writer), 0);
    EXPECT_EQ(rig.window.readCount(), c.written.size());
    std::vector<Message> out = rig.writtenMessages();
    ASSERT_EQ(out.size(), c.written.size());
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].subject(), c.written[i]);
      if (c.written[i] == "Long" && c.readAfterPacket == 3) {
        EXPECT_EQ(packedBytes(out[i]), packedBytes(longMessage()));
      } else if (c.written[i].ends_with("Long")) {
        // SPLIT line and all.
        EXPECT_NE(std::find(p.begin(), p.end(), packedBytes(out[i])), p.end());
      }
    }
  }
}

TEST_F(WindowJoinTest, PartOneWithTwoSplitLinesIsFiledAgainUnderTheSecond) {
  // Set 1 (two parts) whose part 1 also carries the SPLIT line of part 2 of
  // set 2, whose part 1 has arrived before.
  std::vector<std::string> outer = partsOf(1);
  std::vector<Message> inner = splitMessage(longMessage("Inner"), 8000, 2);
  ASSERT_EQ(inner.size(), 3u);
  std::string innerSecond(inner[1].body().substr(10, 65));  // after "AREA:ECHO\r"
  Message outerFirst = readMessage(outer[0]);
  std::string strings = *outerFirst.strings;
  // Into part 1 of set 1, after its own SPLIT line.
  strings.insert(strings.find("\x01MSGID"), innerSecond);
  outerFirst.strings = strings;
  ASSERT_EQ(read({packedBytes(inner[0]), packedBytes(outerFirst), outer[1], outer[2]}), 0);
  // Set 1 joined, then taken as part 2 of set 2, which waits for its third.
  EXPECT_EQ(window.readCount(), 0u);
  EXPECT_EQ(window.partSetCount(), 1u);
  ASSERT_EQ(read({packedBytes(inner[2])}), 0);
  EXPECT_EQ(window.readCount(), 1u);
  EXPECT_EQ(window.partSetCount(), 0u);
  ASSERT_EQ(window.flushAll(writer), 0);
  EXPECT_EQ(written(), std::vector<std::string>{"Inner"});
}

TEST_F(WindowJoinTest, AMessageIsJoinedAtMostTenTimesInARow) {
  // Every "01/01" line makes a set of one part on its own: each join drops
  // one line and the message is recognised again.
  std::string line = SplitKludge::makeLine(0, 1, 2, 5);
  line.replace(SplitKludge::kPartColumn, 5, "01/01");
  std::string body = "AREA:ECHO\r";
  for (int i = 0; i < 15; ++i) body += line;
  MessageSpec fixture;
  fixture.subject = "Many";
  fixture.body = body + "text\r";
  ASSERT_EQ(read({buildMessage(fixture)}), 0);
  EXPECT_EQ(window.readCount(), 1u);
  EXPECT_EQ(window.partSetCount(), 0u);
  ASSERT_EQ(window.flushAll(writer), 0);
  std::vector<Message> out = writtenMessages();
  ASSERT_EQ(out.size(), 1u);
  std::string remaining;
  for (int i = 0; i < 5; ++i) remaining += line;
  EXPECT_EQ(out[0].body(), "AREA:ECHO\r" + remaining + "text\r");
}

TEST_F(WindowJoinTest, PartsOfDifferentGroupsAreNeverJoined) {
  const std::vector<std::string> p = partsOf(3);
  ASSERT_EQ(read({p[0], p[1]}), 0);
  ASSERT_EQ(window.flushAll(writer), 0);
  window.reset(0);
  ASSERT_EQ(read({p[2]}), 0);
  ASSERT_EQ(window.flushAll(writer), 0);
  EXPECT_EQ(written(), (std::vector<std::string>{"Long", "2 Long", "3 Long"}));
  EXPECT_EQ(window.readCount(), 3u);
}

TEST_F(MessageWindowTest, WithoutASplitSizeAPartIsAnOrdinaryMessage) {
  const std::vector<std::string> p = partsOf(3);
  ASSERT_EQ(read({p[2], p[0], p[1]}), 0);
  EXPECT_EQ(window.readCount(), 3u);
  ASSERT_EQ(window.flushAll(writer), 0);
  EXPECT_EQ(written(), (std::vector<std::string>{"3 Long", "Long", "2 Long"}));
}

TEST(WindowSplitTest, ALongMessageLeavesAsPartsCountedAsOneToThePacket) {
  WindowRig rig(2);
  rig.window.setSplitSize(8000);
  ASSERT_EQ(rig.read({echo("ECHO", "a"), packedBytes(longMessage()), echo("ECHO", "b"),
                      echo("ECHO", "c")}),
            0);
  ASSERT_EQ(rig.window.flushAll(rig.writer), 0);
  EXPECT_EQ(rig.window.writtenCount(), 6u);
  EXPECT_EQ(rig.window.splitMessageCount(), 1u);
  EXPECT_EQ(rig.window.splitPartCount(), 3u);
  EXPECT_EQ(rig.window.readCount(), 4u);
  rig.writer.closePacket();
  // a and the three parts, then b and c.
  std::vector<std::string> files = rig.writer.createdNames();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(rig.written(), (std::vector<std::string>{"a", "Long", "2 Long", "3 Long", "b", "c"}));
}

TEST(WindowSplitTest, WaitingPartsStayWithinTheByteBound) {
  // Room for two parts: the third pushes the oldest set out into its area.
  const std::vector<std::string> x = partsOf(1, "x"), y = partsOf(2, "y"), z = partsOf(3, "z");
  const size_t bound = x[0].size() + y[0].size() + 10;
  WindowRig rig(1000, bound);
  rig.window.setSplitSize(64000);
  ASSERT_EQ(rig.read({x[0], y[0]}), 0);
  EXPECT_EQ(rig.window.readCount(), 0u);
  EXPECT_EQ(rig.window.partTableBytes(), x[0].size() + y[0].size());
  ASSERT_EQ(rig.read({z[0]}), 0);
  EXPECT_EQ(rig.window.readCount(), 1u);
  EXPECT_EQ(rig.window.heldCount(), 1u);
  EXPECT_EQ(rig.window.partSetCount(), 2u);
  EXPECT_LE(rig.window.partTableBytes(), bound);
  ASSERT_EQ(rig.window.flushAll(rig.writer), 0);
  // x was filed first; y and z follow at the end of the group.
  std::vector<std::string> subjects = rig.written();
  ASSERT_EQ(subjects.size(), 3u);
  EXPECT_EQ(subjects[0], "x");
  EXPECT_EQ(rig.window.readCount(), 3u);

  // A set that fits the bound exactly is joined as always.
  WindowRig exact(1000, y[0].size() + y[1].size() + y[2].size());
  exact.window.setSplitSize(64000);
  ASSERT_EQ(exact.read({y[2], y[0], y[1]}), 0);
  EXPECT_EQ(exact.window.readCount(), 1u);
  EXPECT_EQ(exact.window.partTableBytes(), 0u);
}

}  // namespace
