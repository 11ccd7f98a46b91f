// Interoperability with a real tosser: the packets that vandry writes are
// tossed by crashmail, an independent FidoNet tosser, into *.MSG areas, and
// every message must arrive in its area, intact and without a complaint.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "tests/packet_builder.h"
#include "tests/test_util.h"

namespace {

// The crashmail executable found along PATH, or empty when it is not installed.
std::string findCrashmail() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = (dir.empty() ? "." : dir) + "/crashmail";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// One stored message of a *.MSG area: the fixed 190-byte header (from-name
// 36, to-name 36, subject 72, date 20, then the binary words) and the text.
struct StoredMessage {
  std::string from, subject, text;
};

std::string field(const std::string& bytes, size_t offset, size_t size) {
  if (bytes.size() < offset + size) return "";
  std::string s = bytes.substr(offset, size);
  return s.substr(0, s.find('\0'));
}

// The messages of a *.MSG area directory, in message-number order.
std::vector<StoredMessage> readMsgArea(const std::string& dir) {
  std::map<int, StoredMessage> byNumber;
  for (const std::string& name : directoryNames(dir)) {
    std::smatch m;
    if (!std::regex_match(name, m, std::regex("([0-9]+)\\.msg", std::regex::icase))) continue;
    std::string bytes = readFile(dir + "/" + name);
    std::string text = bytes.size() > 190 ? bytes.substr(190) : "";
    byNumber[std::stoi(m[1])] = {field(bytes, 0, 36), field(bytes, 72, 72), text.substr(0, text.find('\0'))};
  }
  std::vector<StoredMessage> messages;
  for (auto& [number, message] : byNumber) messages.push_back(std::move(message));
  return messages;
}

std::vector<std::string> subjects(const std::vector<StoredMessage>& messages) {
  std::vector<std::string> s;
  for (const StoredMessage& m : messages) s.push_back(m.subject);
  return s;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A message from node 2/`fromNode` to 2/4 whose text names its subject; an
// empty area makes it netmail.
std::string message(uint16_t fromNode, const std::string& area, const std::string& subject,
                    const std::string& date = "01 Jan 95  00:00:00") {
  MessageSpec m;
  m.origNode = fromNode;
  m.subject = subject;
  m.date = dateField(date);
  std::string text = "Text of " + subject + "\r";
  m.body = area.empty() ? text : echoBody(area, text);
  return buildMessage(m);
}

// A minimal crashmail setup under `root`: our node 1:2/4, the two senders as
// its nodes (one with a packet password), the areas ALPHA and BETA, which the
// senders may write to but are never sent, NETMAIL and BAD, all in *.MSG
// format, and `inbound` as the directory to toss.
std::string writeCrashmailConfig(const TempDir& root, const std::string& inbound) {
  std::string r = root.path();
  for (const char* d : {"out", "tmp", "ALPHA", "BETA", "NETMAIL", "BAD"})
    std::filesystem::create_directory(root.file(d));
  std::string config =
      "SYSOP \"Test Sysop\"\n"
      "LOGFILE \"" + r + "/crashmail.log\"\n"
      "LOGLEVEL 3\n"
      "DUPEMODE IGNORE\n"
      "INBOUND \"" + inbound + "\"\n"
      "OUTBOUND \"" + r + "/out\"\n"
      "PACKETDIR \"" + r + "/out\"\n"
      "TEMPDIR \"" + r + "/tmp\"\n"
      "CREATEPKTDIR \"" + r + "/tmp\"\n"
      "STATSFILE \"" + r + "/crashmail.stats\"\n"
      "NOROUTE\n"
      "AKA 1:2/4.0\n"
      "NODE 1:2/3.0 \"\" \"\"\n"
      "NODE 1:2/7.0 \"\" \"SECRET\"\n"
      "NETMAIL \"NETMAIL\" 1:2/4.0 MSG \"" + r + "/NETMAIL\"\n"
      "AREA \"BAD\" 1:2/4.0 MSG \"" + r + "/BAD\"\n";
  for (const char* area : {"ALPHA", "BETA"})
    config += std::string("AREA \"") + area + "\" 1:2/4.0 MSG \"" + r + "/" + area + "\"\n" +
              "EXPORT @1:2/3.0 @1:2/7.0\n";
  std::string path = root.file("crashmail.prefs");
  writeFile(path, config);
  return path;
}

TEST(CrashmailPeer, TossesEveryMessageOfTheRewrittenPackets) {
  std::string crashmail = findCrashmail();
  if (crashmail.empty()) GTEST_SKIP() << "crashmail is not installed; it is the peer tosser of this test";

  TempDir inbound;
  TempDir work;
  HeaderSpec alice{{1, 2, 3, 0}, {1, 2, 4, 0}};
  HeaderSpec bob{{1, 2, 7, 0}, {1, 2, 4, 0}, "SECRET"};
  // Alice's BETA messages arrive in the wrong order for the subject sort, and
  // her second packet has stray bytes between two messages.
  writeFile(inbound.file("a1.pkt"),
            buildPacket(alice, {message(3, "BETA", "Beta two", "02 Jan 95  00:00:00"),
                                message(3, "ALPHA", "Alpha one"), message(3, "", "Netmail one")}));
  writeFile(inbound.file("a2.PKT"),
            buildPacket(alice, {message(3, "BETA", "Beta one", "03 Jan 95  00:00:00"), "JUNK!",
                                message(3, "ALPHA", "Alpha two")}));
  writeFile(inbound.file("b1.pkt"),
            buildPacket(bob, {message(7, "ALPHA", "Alpha three"), message(7, "BETA", "Beta three")}));

  ProgramResult packed =
      runProgram(VANDRY_BINARY, {{"-osubject", "-g0", "-d" + inbound.path()}, {}, work.path()});
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
  ASSERT_EQ(directoryNames(inbound.path()).size(), 3u) << packed.out;  // two new packets, a2.bad

  std::string config = writeCrashmailConfig(work, inbound.path());
  ProgramResult tossed = runProgram(crashmail, {{"SETTINGS", config, "TOSS"}, {}, work.path()});
  ASSERT_EQ(tossed.status, 0) << tossed.out << tossed.err;
  std::string log = readFile(work.file("crashmail.log"));

  // Both packets were taken up (a refused one would stay as *.bad), and
  // crashmail warned about nothing ("!" and "%" lines are its warnings and errors).
  EXPECT_EQ(directoryNames(inbound.path()), std::vector<std::string>{"a2.bad"}) << log;
  EXPECT_FALSE(std::regex_search(log, std::regex("^[!%]", std::regex::multiline))) << log;
  EXPECT_NE(log.find("Bad messages:      0"), std::string::npos) << log;

  std::map<std::string, std::vector<StoredMessage>> areas;
  for (const char* area : {"ALPHA", "BETA", "NETMAIL", "BAD"}) areas[area] = readMsgArea(work.file(area));
  EXPECT_EQ(sorted(subjects(areas["ALPHA"])),
            (std::vector<std::string>{"Alpha one", "Alpha three", "Alpha two"}));
  EXPECT_EQ(sorted(subjects(areas["BETA"])),
            (std::vector<std::string>{"Beta one", "Beta three", "Beta two"}));
  EXPECT_EQ(subjects(areas["NETMAIL"]), std::vector<std::string>{"Netmail one"});
  EXPECT_TRUE(areas["BAD"].empty());

  // Texts arrived whole, and crashmail stored Alice's BETA messages in the
  // order vandry sorted them into.
  for (const auto& [area, messages] : areas)
    for (const StoredMessage& m : messages) {
      EXPECT_EQ(m.from, "Sysop") << area;
      EXPECT_NE(m.text.find("Text of " + m.subject + "\r"), std::string::npos) << area << ": " << m.text;
    }
  std::vector<std::string> beta = subjects(areas["BETA"]);
  EXPECT_LT(std::find(beta.begin(), beta.end(), "Beta one"), std::find(beta.begin(), beta.end(), "Beta two"));
}

}  // namespace
