// End-to-end runs of the built program over directories of packets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <regex>
#include <set>

#include "base/input_stream.h"
#include "message/message.h"
#include "packet/packet_header.h"
#include "tests/packet_builder.h"
#include "tests/test_util.h"

namespace {

std::string message(const std::string& area, const std::string& subject,
                    const std::string& date = "01 Jan 95  00:00:00") {
  MessageSpec m;
  m.subject = subject;
  m.date = dateField(date);
  m.body = area.empty() ? "netmail text\r" : echoBody(area);
  return buildMessage(m);
}

std::string join(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) s += p;
  return s;
}

class PacketRunTest : public ::testing::Test {
 protected:
  ProgramResult run(std::vector<std::string> args = {}) {
    args.push_back("-d" + dir.path());
    return runProgram(VANDRY_BINARY, {args, {}, work.path()});
  }
  void put(const std::string& name, const std::string& bytes) { writeFile(dir.file(name), bytes); }
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }

  // The new packets (named DDHHMMSS.pkt), in name order.
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    for (const std::string& n : directoryNames(dir.path()))
      if (std::regex_match(n, std::regex("[0-9]{8}\\.pkt"))) names.push_back(n);
    return names;
  }
  // A packet's bytes with the creation date and time blanked out.
  std::string withoutTime(std::string bytes) const {
    if (bytes.size() >= 16) std::fill(bytes.begin() + 4, bytes.begin() + 16, '\0');
    return bytes;
  }
  // The console with the run time taken out of the statistics line.
  static std::string normalized(const std::string& out) {
    return std::regex_replace(out, std::regex(" in [0-9]+ seconds\\.( \\([0-9]+/sec\\))?"),
                              " in T seconds.");
  }

  TempDir dir;
  TempDir work;
};

TEST_F(PacketRunTest, GroupsAreRewrittenByAreaAndInputsDeleted) {
  HeaderSpec alice{{1, 2, 3, 0}, {1, 2, 1, 0}, "PW"};
  HeaderSpec bob{{1, 2, 7, 0}};
  put("a1.pkt", buildPacket(alice, {message("B", "b1"), message("A", "a1")}));
  put("a2.PKT", buildPacket(alice, {message("", "n1"), message("B", "b2")}));
  put("b1.pkt", buildPacket(bob, {}));
  put("note.txt", "not a packet");
  ProgramResult r = run();
  ASSERT_EQ(r.status, 0) << r.out;

  // Group keys 1:2/3.0!PW and 1:2/7.0! ; within a group the areas come in
  // slot order ("A" before "B", "NETMAIL" last).
  std::vector<std::string> out = outputs();
  ASSERT_EQ(out.size(), 2u);
  std::string aliceOut = buildPacket(alice, {message("A", "a1"), message("B", "b1"),
                                             message("B", "b2"), message("", "n1")});
  std::string bobOut = buildPacket(bob, {});
  std::vector<std::string> got = {withoutTime(readFile(path(out[0]))),
                                  withoutTime(readFile(path(out[1])))};
  std::sort(got.begin(), got.end());
  std::vector<std::string> want = {withoutTime(aliceOut), withoutTime(bobOut)};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_FALSE(fileExists(path("a1.pkt")));
  EXPECT_FALSE(fileExists(path("a2.PKT")));
  EXPECT_FALSE(fileExists(path("b1.pkt")));
  EXPECT_TRUE(fileExists(path("note.txt")));

  std::string d = dir.path();
  // Into a file the processing line is written once, as it ends on a terminal.
  EXPECT_TRUE(r.out.find("  processing " + d + "/a1.pkt from 1:2/3.0      2\n"
                         "  processing " + d + "/a2.PKT from 1:2/3.0      2\n"
                         "  flushing buffers... done\n") != std::string::npos)
      << r.out;
  EXPECT_TRUE(normalized(r.out).find("\n  4 messages were processed in T seconds.\n"
                                     "  0 messages were split into 0 parts.\n") !=
              std::string::npos)
      << r.out;
}

TEST_F(PacketRunTest, FailureInThirdPacketLeavesTheWholeGroup) {
  HeaderSpec alice{{1, 2, 3, 0}};
  HeaderSpec bob{{1, 2, 7, 0}};
  MessageSpec bad;
  bad.subject = std::string(73, 'x');
  std::string p1 = buildPacket(alice, {message("A", "1")});
  std::string p2 = buildPacket(alice, {message("A", "2")});
  std::string p3 = buildPacket(alice, {message("A", "3"), buildMessage(bad)});
  put("p1.pkt", p1);
  put("p2.pkt", p2);
  put("p3.pkt", p3);
  put("q1.pkt", buildPacket(bob, {message("A", "q")}));
  ProgramResult r = run({"-p1", "-l" + work.file("log")});
  ASSERT_EQ(r.status, 75);  // the group stays for a later run
  EXPECT_EQ(readFile(path("p1.pkt")), p1);
  EXPECT_EQ(readFile(path("p2.pkt")), p2);
  EXPECT_EQ(readFile(path("p3.pkt")), p3);
  // Bob's group went through; nothing of Alice's group was left behind.
  EXPECT_EQ(outputs().size(), 1u);
  for (const std::string& n : directoryNames(dir.path())) EXPECT_EQ(n.find(".pk$"), std::string::npos);
  EXPECT_NE(r.out.find("\n  error processing " + path("p3.pkt") +
                       "\n    message contains too long subject"
                       "\n    skipping packets from 1:2/3.0\n"),
            std::string::npos)
      << r.out;
  std::string log = readFile(work.file("log"));
  EXPECT_NE(log.find(" VNDR error processing " + path("p3.pkt") + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" VNDR   message contains too long subject\n"), std::string::npos);
  EXPECT_NE(log.find(" VNDR   skipping packets from 1:2/3.0\n"), std::string::npos);
}

TEST_F(PacketRunTest, PacketLimitOfOneGivesOneMessagePerPacket) {
  HeaderSpec h{{1, 2, 3, 0}};
  put("x.pkt", buildPacket(h, {message("A", "1"), message("A", "2"), message("A", "3")}));
  ASSERT_EQ(run({"-p1"}).status, 0);
  std::vector<std::string> out = outputs();
  ASSERT_EQ(out.size(), 3u);
  for (size_t i = 0; i < out.size(); ++i)
    EXPECT_EQ(withoutTime(readFile(path(out[i]))),
              withoutTime(buildPacket(h, {message("A", std::to_string(i + 1))})));
}

TEST_F(PacketRunTest, GarbageIsReportedAndTheDamagedPacketRenamed) {
  HeaderSpec h{{1, 2, 3, 0}};
  std::string first = message("A", "1");
  std::string packet = buildPacket(h, {first, "JUNK!", message("A", "2")});
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> existing;
    const char* renamedTo;  // nullptr: deleted
  } cases[] = {
      {{"-g0"}, {}, "x.bad"},
      {{"-g0"}, {"x.bad", "x.b00"}, "x.b01"},
      {{"-g5"}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    for (const std::string& n : directoryNames(dir.path())) unlink(path(n).c_str());
    put("x.pkt", packet);
    for (const std::string& e : c.existing) put(e, "older " + e);
    ProgramResult r = run(c.args);
    ASSERT_EQ(r.status, 0);
    uint32_t at = static_cast<uint32_t>(58 + first.size());
    char range[64];
    std::snprintf(range, sizeof range, "offset $%x to $%x (5 bytes)", at, at + 4);
    EXPECT_NE(r.out.find("  removed 5 bytes garbage in " + path("x.pkt") + " from 1:2/3.0\n"
                         "    removed garbage; " + range + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fileExists(path("x.pkt")));
    if (c.renamedTo) {
      EXPECT_EQ(readFile(path(c.renamedTo)), packet);
      EXPECT_NE(r.out.find("\n  renamed " + path("x.pkt") + " to " + path(c.renamedTo) + "\n"),
                std::string::npos);
    }
    for (const std::string& e : c.existing) EXPECT_EQ(readFile(path(e)), "older " + e);
    ASSERT_EQ(outputs().size(), 1u);
    EXPECT_EQ(withoutTime(readFile(path(outputs()[0]))),
              withoutTime(buildPacket(h, {first, message("A", "2")})));
  }
}

// An 18-character date that is not the one-blank form is replaced by the
// default date; the rewritten message then passes the plain reader as it is,
// so the next run without -g takes it unchanged instead of failing the group.
TEST_F(PacketRunTest, EighteenCharacterDateIsReplacedAndStaysReadable) {
  HeaderSpec h{{1, 2, 3, 0}};
  MessageSpec damaged{.date = rawDate("1 Jan 80  00:00:00"), .to = "Xavier", .body = echoBody("A")};
  MessageSpec mended = damaged;
  mended.date = dateField("01 Jan 80  00:00:00");
  put("x.pkt", buildPacket(h, {buildMessage(damaged)}));
  ProgramResult first = run({"-g1000"});
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find("removed grunged date"), std::string::npos) << first.out;
  ASSERT_EQ(outputs().size(), 1u);
  const std::string written = readFile(path(outputs()[0]));
  EXPECT_EQ(withoutTime(written), withoutTime(buildPacket(h, {buildMessage(mended)})));

  ASSERT_EQ(rename(path(outputs()[0]).c_str(), path("again.pkt").c_str()), 0);
  ProgramResult second = run();
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(second.out.find("error processing"), std::string::npos) << second.out;
  ASSERT_EQ(outputs().size(), 1u);
  EXPECT_EQ(withoutTime(readFile(path(outputs()[0]))), withoutTime(written));
  EXPECT_FALSE(fileExists(path("again.pkt")));
}

TEST_F(PacketRunTest, FinalNamesTakenForHoursAheadAreSearchedPast) {
  // Every final name of the next few hours is taken, as after a run with
  // -p1 that wrote more than 10,000 packets: the search goes on past them
  // all to the first free name.
  time_t now = time(nullptr);
  auto nameOf = [](time_t t) {
    struct tm local;
    gmtime_r(&t, &local);
    char name[16];
    strftime(name, sizeof name, "%d%H%M%S", &local);
    return std::string(name) + ".pkt";
  };
  for (time_t t = now - 120; t < now + 10200; ++t) put(nameOf(t), "");
  std::vector<std::string> before = directoryNames(dir.path());
  std::string packet = buildPacket(HeaderSpec{}, {message("A", "1")});
  put("in.pkt", packet);
  ProgramResult r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fileExists(path("in.pkt")));
  std::vector<std::string> after = directoryNames(dir.path());
  ASSERT_EQ(after.size(), before.size() + 1);
  std::vector<std::string> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(added));
  ASSERT_EQ(added.size(), 1u);
  // The first free second, give or take the seconds the run itself took.
  bool nearTheEnd = false;
  for (time_t t = now + 10200; t < now + 10260; ++t) nearTheEnd |= added[0] == nameOf(t);
  EXPECT_TRUE(nearTheEnd) << added[0];
  EXPECT_EQ(withoutTime(readFile(path(added[0]))), withoutTime(packet));
}

TEST_F(PacketRunTest, EveryGroupsInputsGoOnceItsPacketsAreFinal) {
  // Clean groups, one whose packet is renamed and one that fails, in one
  // run: every finished group's inputs go, and the failed group keeps its
  // input.
  put("a.pkt", buildPacket(HeaderSpec{{1, 2, 3, 0}}, {message("A", "1")}));
  put("b.pkt", buildPacket(HeaderSpec{{1, 2, 4, 0}}, {message("A", "2"), "JUNK!", message("A", "5")}));
  put("c.pkt", buildPacket(HeaderSpec{{1, 2, 5, 0}}, {message("B", "3")}));
  put("d.pkt", buildHeader(HeaderSpec{{1, 2, 6, 0}}).substr(0, 30));  // header cut short
  put("e.pkt", buildPacket(HeaderSpec{{1, 2, 7, 0}}, {message("C", "4")}));
  ProgramResult r = run({"-g0"});
  ASSERT_EQ(r.status, 75);  // d.pkt stayed behind
  EXPECT_EQ(outputs().size(), 4u) << r.out;
  std::vector<std::string> rest;
  for (const std::string& n : directoryNames(dir.path()))
    if (n.size() != 12 || n[0] > '9') rest.push_back(n);
  EXPECT_EQ(rest, (std::vector<std::string>{"b.bad", "d.pkt"})) << r.out;
}

TEST_F(PacketRunTest, ManyPacketsOfManyGroupsTakeConsecutiveFreeSeconds) {
  // Foreign packets a few seconds ahead: the search steps over them and
  // leaves them alone, while the run's own names follow one another without
  // a gap, across the groups, as when every name was tested.
  time_t now = time(nullptr);
  std::vector<std::string> foreign;
  for (time_t t : {now + 5, now + 6, now + 90}) {
    struct tm local;
    gmtime_r(&t, &local);
    char name[16];
    strftime(name, sizeof name, "%d%H%M%S", &local);
    foreign.push_back(std::string(name) + ".pkt");
    put(foreign.back(), "foreign");
  }
  std::vector<std::string> messages;
  for (int i = 0; i < 60; ++i) messages.push_back(message("A", std::to_string(i)));
  for (uint16_t node : {3, 4, 5}) {
    put("n" + std::to_string(node) + "a.pkt", buildPacket(HeaderSpec{{1, 2, node, 0}}, messages));
    put("n" + std::to_string(node) + "b.pkt", buildPacket(HeaderSpec{{1, 2, node, 0}}, messages));
  }
  ASSERT_EQ(run({"-p1"}).status, 0);
  std::vector<std::string> names = outputs();
  ASSERT_EQ(names.size(), 360u + foreign.size());
  for (const std::string& f : foreign) EXPECT_EQ(readFile(path(f)), "foreign");
  auto second = [](const std::string& name) {
    return std::stol(name.substr(0, 2)) * 86400 + std::stol(name.substr(2, 2)) * 3600 +
           std::stol(name.substr(4, 2)) * 60 + std::stol(name.substr(6, 2));
  };
  std::vector<long> ours;
  for (const std::string& n : names)
    if (std::find(foreign.begin(), foreign.end(), n) == foreign.end()) ours.push_back(second(n));
  for (size_t i = 1; i < ours.size(); ++i) {
    long gap = ours[i] - ours[i - 1];
    // One second, or two or three where foreign names stand in between.
    EXPECT_TRUE(gap >= 1 && gap <= 3) << names[i];
    for (long s = ours[i - 1] + 1; s < ours[i]; ++s)
      EXPECT_TRUE(std::any_of(foreign.begin(), foreign.end(),
                              [&](const std::string& f) { return second(f) == s; }))
          << "second " << s << " skipped";
  }
}

// A remote system can choose area names, or the set ids of split messages,
// whose hashes all collide: the group still goes through, every message in
// its new packets, the input gone, and the log says what happened.
TEST_F(PacketRunTest, AGroupOfCollidingNamesWritesEveryMessage) {
  const std::vector<std::string> names = collidingNames(20000);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool splitIds;
  } cases[] = {{"areas", {}, false}, {"split ids", {"-s64000"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> messages;
    std::multiset<std::string> sent;
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string subject = std::to_string(i);
      if (c.splitIds) {
        // Part 1 of 2 of a set of its own, which never completes.
        std::string id = names[i];
        id.resize(37, ' ');
        MessageSpec m;
        m.subject = subject;
        m.body = "AREA:ECHO\r\x01SPLIT: " + id + " 01/02 +++++++++++\r\nHi\r";
        messages.push_back(buildMessage(m));
      } else {
        messages.push_back(message(names[i], subject));
      }
      sent.insert(subject);
    }
    put("flood.pkt", buildPacket(HeaderSpec{}, messages));
    std::vector<std::string> args = c.args;
    args.push_back("-l" + work.file("log"));
    ProgramResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(fileExists(path("flood.pkt")));
    std::multiset<std::string> written;
    for (const std::string& name : outputs()) {
      InputStream in(readFile(path(name)));
      PacketHeader header;
      ASSERT_EQ(header.read(in), 0);
      for (Message m; readPacked(m, in) == 0 && m.isHeld(); m = Message())
        written.insert(std::string(m.subject()));
      unlink(path(name).c_str());
    }
    EXPECT_TRUE(written == sent) << written.size() << " of " << sent.size() << " written";
    const std::string log = readFile(work.file("log"));
    EXPECT_NE(log.find(" VNDR names in the group from 1:2/3.0 collide in the hash table"),
              std::string::npos)
        << log;
    unlink(work.file("log").c_str());
  }
}

// The header variants senders write today, through a whole run of one
// message per output packet (so a group's later packets are made from its
// header copy): every output header is its input's header byte for byte,
// apart from a type 2 or 2+ header's creation time, and no output packet
// holds the messages of two senders. The type 2 node, the 2.2 node and the
// 2.2 domain of another network share address and password; the two 2.2
// points are points of that node.
TEST_F(PacketRunTest, EveryHeaderVariantKeepsItsHeaderAndItsSenderApart) {
  auto type22 = [](FidoAddress orig, const std::string& domain) {
    HeaderSpec h{orig, {1, 2, 4, 0}, "PW"};
    h.type22 = true;
    h.origDomain = domain;
    h.destDomain = "fidonet";
    return h;
  };
  HeaderSpec fsc48{{1, 65535, 3, 7}, {1, 2, 4, 0}, "", true};
  fsc48.auxNet = 2;
  struct Input {
    const char* name;
    HeaderSpec header;
    const char* sender;  // as the processing line shows it
  } inputs[] = {
      {"t2.pkt", {{1, 2, 3, 0}, {1, 2, 4, 0}, "PW"}, "1:2/3.0"},
      {"plus.pkt", {{1, 2, 3, 5}, {1, 2, 4, 0}, "", true}, "1:2/3.5"},
      {"fsc48.pkt", fsc48, "1:65535/3.7"},
      {"node22.pkt", type22({1, 2, 3, 0}, "fidonet"), "1:2/3.0"},
      {"pointA1.pkt", type22({1, 2, 3, 1}, "fidonet"), "1:2/3.1"},
      {"pointA2.pkt", type22({1, 2, 3, 1}, "fidonet"), "1:2/3.1"},
      {"pointB.pkt", type22({1, 2, 3, 2}, "fidonet"), "1:2/3.2"},
      {"other22.pkt", type22({1, 2, 3, 0}, "othernet"), "1:2/3.0"},
  };
  std::map<std::string, size_t> messageFrom;  // message bytes -> input
  std::vector<std::string> headers;
  for (size_t i = 0; i < std::size(inputs); ++i) {
    std::string header = buildHeader(inputs[i].header);
    // Reserved bytes of a 2.2 header are the sender's to fill: kept too.
    if (inputs[i].header.type22) header.replace(8, 8, "RESERVED");
    headers.push_back(header);
    std::vector<std::string> messages;
    for (const char* area : {"A", "B"}) {
      messages.push_back(message(area, std::string(inputs[i].name) + area));
      messageFrom[messages.back()] = i;
    }
    put(inputs[i].name, header + join(messages) + std::string(2, '\0'));
  }
  ProgramResult r = run({"-p1"});
  ASSERT_EQ(r.status, 0) << r.out;

  std::vector<std::string> out = outputs();
  ASSERT_EQ(out.size(), messageFrom.size());
  std::set<std::string> seen;
  for (const std::string& name : out) {
    SCOPED_TRACE(name);
    std::string bytes = readFile(path(name));
    ASSERT_GE(bytes.size(), 60u);
    std::string body = bytes.substr(58, bytes.size() - 60);
    auto from = messageFrom.find(body);
    ASSERT_NE(from, messageFrom.end()) << "not one input message";
    seen.insert(body);
    std::string want = headers[from->second];
    std::string got = bytes.substr(0, 58);
    // The two points' packets are one group of two inputs with equal headers.
    if (!inputs[from->second].header.type22) {
      want = withoutTime(want);
      got = withoutTime(got);
    }
    EXPECT_EQ(got, want) << inputs[from->second].name;
  }
  EXPECT_EQ(seen.size(), messageFrom.size());
  for (const Input& in : inputs)
    EXPECT_NE(r.out.find("  processing " + path(in.name) + " from " + in.sender + " "),
              std::string::npos)
        << r.out;
}

TEST_F(PacketRunTest, NothingToDoPrintsOnlyTheStatistics) {
  put("old.pk$", "temporary");
  put("t3.pkt", buildPacket(HeaderSpec{.type = 3}, {}));
  ProgramResult r = run();
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(normalized(r.out),
            "\n  0 messages were processed in T seconds.\n  0 messages were split into 0 parts.\n");
  EXPECT_EQ(directoryNames(dir.path()), (std::vector<std::string>{"old.pk$", "t3.pkt"}));
}

// A run killed before its new packets got their final names leaves them as
// .pk$ files, copies of mail still in its inputs. The next run removes what
// is named as its own temporary packets are, and nothing else, and says so
// first.
TEST_F(PacketRunTest, LeftoverTemporaryPacketsOfAnInterruptedRunAreRemoved) {
  const HeaderSpec alice{{1, 2, 3, 0}};
  const std::string packet = buildPacket(alice, {message("A", "a1")});
  put("a.pkt", packet);
  put("12345678.pk$", packet);
  put("31235959.pk$", "cut short");
  const std::vector<std::string> others = {"1234567.pk$", "123456789.pk$", "12345678.PK$",
                                           "1234567a.pk$", "12345678.pkt.pk$", "old.pk$"};
  for (const std::string& n : others) put(n, packet);
  TempDir outside;
  writeFile(outside.file("x"), "kept");
  ASSERT_EQ(symlink(outside.file("x").c_str(), path("87654321.pk$").c_str()), 0);
  ASSERT_EQ(mkdir(path("11111111.pk$").c_str(), 0700), 0);

  const std::string line = "leftover temporary packets of an interrupted run removed: 2";
  ProgramResult r = run({"-l" + work.file("log")});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string first = "  " + line + "\n\n  processing ";
  EXPECT_EQ(r.out.substr(0, first.size()), first) << r.out;
  const std::string log = readFile(work.file("log"));
  EXPECT_EQ(log.substr(0, log.find('\n') + 1).substr(23), line + "\n") << log;

  std::vector<std::string> staying = others;
  staying.push_back("11111111.pk$");
  staying.push_back("87654321.pk$");
  std::vector<std::string> out = outputs();
  staying.insert(staying.end(), out.begin(), out.end());
  std::sort(staying.begin(), staying.end());
  EXPECT_EQ(directoryNames(dir.path()), staying);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(withoutTime(readFile(path(out[0]))), withoutTime(packet));
  EXPECT_EQ(readFile(outside.file("x")), "kept");

  // With none left, nothing is said.
  put("b.pkt", packet);
  r = run();
  EXPECT_EQ(r.out.find("leftover"), std::string::npos) << r.out;
}

}  // namespace
