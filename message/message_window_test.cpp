#include "message/message_window.h"

#include <gtest/gtest.h>

#include "base/input_stream.h"
#include "packet/packet_writer.h"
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
  WindowRig() : writer(dir.path(), 1000), window(1000, 200) {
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
    writer.closePacket();
    PacketHeader copy = writer.headerCopy();
    std::vector<std::string> names = writer.createdNames();
    writer.startPacket(copy);
    for (const std::string& name : names) {
      std::string bytes = readFile(name);
      InputStream in(bytes.substr(PacketHeader::kSize));
      for (Message m; readPacked(m, in) == 0 && m.isHeld(); m = Message())
        subjects.emplace_back(m.subject());
    }
    return subjects;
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

TEST(SubjectKeyTest, RemovesOneReplyPrefix) {
  struct Case {
    const char* subject;
    const char* key;
  } cases[] = {{"Re: Hello", "Hello"},         {"RE: hello", "hello"},
               {"Re^2: Hello", "Hello"},       {"Re[12]: Hello", "Re[12]: Hello"},
               {"Reply: x", "x"},              {"Re: Re: x", "Re: x"},
               {"Hello", "Hello"},             {"Re", "Re"},
               {"rE: a", "a"},                 {"Subject: Re: x", "Subject: Re: x"}};
  for (const Case& c : cases) EXPECT_EQ(subjectKey(c.subject), c.key) << c.subject;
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

}  // namespace
