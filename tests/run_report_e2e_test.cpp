// End-to-end: the run report (--report) and the check that changes nothing
// (--check), over inbounds that hold every kind of packet outcome.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "split/message_split.h"
#include "tests/message_fixture.h"
#include "tests/packet_builder.h"
#include "tests/test_util.h"

namespace {

using Json = nlohmann::json;

// The uid and gid that the tests hand the inbound and the work directory to when they run the
// program as another user; the same number appears in the JSON and console checks only through
// this constant.
constexpr int kNobody = 65534;
// Exit status a check returns when a run would change the inbound, for example by removing
// garbage, renaming a packet or failing a group.
constexpr int kDataError = 65;
// Exit status of a run or check that ends with failed groups, an unreadable packet or a lock it
// gave up waiting for.
constexpr int kTempFail = 75;

// Alice's packets carry a destination and a password, so her group reports password true.
const HeaderSpec kAlice{{1, 2, 3, 0}, {1, 2, 1, 0}, "PW"};
const HeaderSpec kBob{{1, 2, 7, 0}};
const HeaderSpec kCarol{{1, 2, 9, 0}};
// Dave's header is the one built as a 2+ packet, from point 5 of 1:2/11.
const HeaderSpec kDave{{1, 2, 11, 5}, {1, 2, 1, 0}, "", true};

// A packet name with a newline, an escape character and a byte that is not
// UTF-8, and how the report writes it.
const std::string kOddName = "odd\n\x1b\xff.pkt";
// The report spells each byte that is a control character or not UTF-8 as a lowercase \xHH escape,
// so the newline, escape and 0xff bytes all become text.
const std::string kOddNameInReport = "odd\\x0a\\x1b\\xff.pkt";

// The fixed date keeps each message's bytes the same from one build to the next, so sizes and
// offsets computed in a test match what the run reports.
std::string echo(const std::string& subject, const std::string& area = "ECHO") {
  return buildMessage({.date = dateField("01 Jan 95  00:00:00"), .subject = subject,
                       .body = echoBody(area, "short\r")});
}

// About 20000 bytes of echomail: three parts at 8000.
std::string longEcho(const std::string& subject) {
  // The 300 lines take 10*58 + 90*59 + 200*60 = 17890 bytes, to which the kludge, tear line,
  // origin and SEEN-BY are added.
  std::string text = "\x01MSGID: 1:2/3 1234abcd\r";
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " " + std::string(50, '.') + "\r";
  text += "--- test\r * Origin: Home (1:2/3)\rSEEN-BY: 2/1 3\r";
  return buildMessage({.date = dateField("07 Mar 94  12:34:56"), .subject = subject,
                       .body = echoBody("ECHO", text)});
}

// Each part of a message as the program would split it at 8000, packed, so that a packet can hold
// a set of parts for the run to join.
std::vector<std::string> partsOf(const std::string& packed) {
  std::vector<std::string> parts;
  for (const Message& p : splitMessage(readMessage(packed), 8000, 7)) parts.push_back(packedBytes(p));
  return parts;
}

// True only when the test may switch users and the binary also starts and exits 0 as that user;
// otherwise the tests leave out their unreadable-packet cases.
bool programRunsAsNobody() {
  if (!canRunAsOtherUser()) return false;
  ProgramRun r{{"--version"}, {}, "/"};
  r.uid = kNobody;
  return runProgram(VANDRY_BINARY, r).status == 0;
}

// Every line of a report, parsed; a line that is no JSON fails the test.
std::vector<Json> parseReport(const std::string& text) {
  // A line that fails to parse is reported and skipped, so the result can be shorter than the
  // report, and counts checked later fail instead of indexing past the end.
  std::vector<Json> records;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    try {
      records.push_back(Json::parse(line));
    } catch (const Json::exception& e) {
      ADD_FAILURE() << e.what() << " in " << line;
    }
  }
  return records;
}

// The records whose event field equals the given name, in the order they appear in the report.
std::vector<Json> ofEvent(const std::vector<Json>& records, const std::string& event) {
  std::vector<Json> found;
  for (const Json& r : records)
    if (r["event"] == event) found.push_back(r);
  return found;
}

// Validates every line of the report file against the schema in doc/ with
// Debian's python3-jsonschema. Empty when valid, "skip" without validator.
std::string validateReport(const std::string& reportPath) {
  // The script first checks that the schema itself is a valid 2020-12 schema, then prints every
  // error of every line with its line number and exits 1 if any line failed.
  static const char* const kScript =
      "import json, sys, jsonschema\n"
      "schema = json.load(open(sys.argv[1]))\n"
      "jsonschema.Draft202012Validator.check_schema(schema)\n"
      "v = jsonschema.Draft202012Validator(schema)\n"
      "bad = 0\n"
      "for n, line in enumerate(open(sys.argv[2], encoding='utf-8'), 1):\n"
      "    for e in v.iter_errors(json.loads(line)):\n"
      "        print('line', n, e.message); bad += 1\n"
      "sys.exit(1 if bad else 0)\n";
  // Without the jsonschema module the validation is skipped rather than failed.
  if (runProgram("/usr/bin/python3", {{"-c", "import jsonschema"}}).status != 0) return "skip";
  ProgramResult r = runProgram(
      "/usr/bin/python3",
      {{"-c", kScript, VANDRY_SOURCE_DIR "/doc/vandry-report.schema.json", reportPath}});
  // An invalid report yields the script's output, which names each failing line.
  return r.status == 0 ? "" : r.out + r.err;
}

void expectValid(const std::string& reportPath) {
  const std::string problems = validateReport(reportPath);
  // Skipping keeps the tests passing on systems without the validator, where only the checks
  // written in C++ apply.
  if (problems != "skip") {
    EXPECT_EQ(problems, "");
  }
}

class ReportTest : public ::testing::Test {
 public:
  // The -d option is appended after the caller's options, and the program runs in the work
  // directory so that relative names never land in the inbound; -1 is what callers pass when no
  // other user is wanted.
  ProgramResult run(std::vector<std::string> args, int uid = -1) {
    args.push_back("-d" + dir.path());
    ProgramRun r{args, {}, work.path()};
    r.uid = uid;
    r.timeoutSeconds = 60;
    return runProgram(VANDRY_BINARY, r);
  }
  void put(const std::string& name, const std::string& bytes) { writeFile(path(name), bytes); }
  // Every packet and output path in the report is compared against names built here, so they must
  // match the -d directory exactly.
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }

  // Alice: a long message that leaves as parts and a set of parts that is
  // joined; Bob: junk between two messages (a failing group without -g,
  // renamed with -g10); Carol: five bytes of junk (deleted with -g10); Dave,
  // a 2+ packet with an odd name.
  void fillInbound() {
    // a1 holds a short message and the long one, so the run keeps the first and splits the second.
    put("a1.pkt", buildPacket(kAlice, {echo("a1"), longEcho("Long one")}));
    // a2 holds the three parts of another long message, which the run joins and then splits again
    // at 8000.
    std::vector<std::string> a2 = partsOf(longEcho("Parted"));
    a2.push_back(echo("a2", "OTHER"));
    put("a2.pkt", buildPacket(kAlice, a2));
    // Forty bytes of junk between two messages; without -g the group fails, and with -g10 they
    // exceed the limit so the packet is renamed.
    put("b.pkt", buildPacket(kBob, {echo("b1"), std::string(40, 'J'), echo("b2")}));
    // Five bytes of junk, under the -g10 limit, so with -g10 they are cut out and the packet is
    // deleted as usual.
    put("c.pkt", buildPacket(kCarol, {echo("c1"), "JUNK!", echo("c2")}));
    put(kOddName, buildPacket(kDave, {echo("d1")}));
  }

  // Names, sizes, modes and contents of the inbound.
  std::map<std::string, std::string> snapshot() const {
    // Mode, size and bytes of every entry; lstat's result is not checked, so a missing entry shows
    // as zeros.
    std::map<std::string, std::string> state;
    for (const std::string& n : directoryNames(dir.path())) {
      struct stat st {};
      lstat(path(n).c_str(), &st);
      state[n] = std::to_string(st.st_mode) + "/" + std::to_string(st.st_size) + "/" +
                 readFile(path(n));
    }
    return state;
  }

  TempDir dir;
  TempDir work;
};

// Without -g both junk-bearing groups fail and their packets are kept, so the run ends with
// kTempFail.
TEST_F(ReportTest, RunWithoutGarbageRemovalReportsEveryPacketAndGroup) {
  fillInbound();
  const bool asNobody = programRunsAsNobody();
  // The locked packet stays root's and unreadable, while the inbound, the work directory and the
  // other packets become nobody's so the run can still process and delete them.
  if (asNobody) {
    // A packet the run may not read: root's, mode 0600, in nobody's inbound.
    put("locked.pkt", buildPacket(kCarol, {echo("x")}));
    ASSERT_EQ(chmod(path("locked.pkt").c_str(), 0600), 0);
    ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(work.path().c_str(), kNobody, kNobody), 0);
    for (const std::string& n : directoryNames(dir.path()))
      if (n != "locked.pkt") {
        ASSERT_EQ(chown(path(n).c_str(), kNobody, kNobody), 0);
      }
  }
  // Taken before the run, which deletes a1.pkt.
  const size_t a1Size = readFile(path("a1.pkt")).size();
  ProgramResult r = run({"--report=" + work.file("report"), "-s8000"}, asNobody ? kNobody : -1);
  EXPECT_EQ(r.status, kTempFail) << r.out << r.err;
  const std::string report = readFile(work.file("report"));
  std::vector<Json> records = parseReport(report);
  expectValid(work.file("report"));

  // At least a start, one packet and an end, so front and back below are distinct records.
  ASSERT_GE(records.size(), 3u);
  for (const Json& rec : records) {
    EXPECT_EQ(rec["v"], 1);
    EXPECT_EQ(rec["run"], records[0]["run"]);
    EXPECT_TRUE(rec.contains("time"));
  }
  const Json& start = records.front();
  EXPECT_EQ(start["event"], "start");
  EXPECT_EQ(start["program"], "vandry");
  EXPECT_EQ(start["directory"], dir.path());
  EXPECT_EQ(start["check"], false);
  // No -w and no packet limit are given, so these are the values the run chooses by itself.
  EXPECT_EQ(start["window"], 1000);
  EXPECT_EQ(start["split"], 8000);
  EXPECT_EQ(start["packets"], 1000);
  EXPECT_EQ(start["sort"], "arrival");
  EXPECT_TRUE(start["garbage"].is_null());
  EXPECT_TRUE(start["archiver"].is_null());

  std::map<std::string, Json> packets;
  // Keyed by path and by sender so the checks below do not depend on the order in which records
  // appear.
  for (const Json& p : ofEvent(records, "packet")) packets[p["path"]] = p;
  std::map<std::string, Json> groups;
  for (const Json& g : ofEvent(records, "group")) groups[g["from"]] = g;

  const Json& a1 = packets[path("a1.pkt")];
  EXPECT_EQ(a1["outcome"], "deleted");
  EXPECT_EQ(a1["bytes"], a1Size);
  EXPECT_EQ(a1["messages"], 2);
  EXPECT_EQ(a1["header"], Json::parse(R"({"variant":"2","from":"1:2/3.0","to":"1:2/1.0",
                                          "password":true,"product":0})"));
  EXPECT_EQ(a1["regions"], Json::array());
  EXPECT_EQ(a1["removed_bytes"], 0);
  // The comment gives 4 = 3 + 1, and with a1's two, Alice's group takes in six.
  EXPECT_EQ(packets[path("a2.pkt")]["messages"], 4);  // three parts and one message
  EXPECT_EQ(packets[path("a2.pkt")]["group"], a1["group"]);

  const Json& alice = groups["1:2/3.0"];
  EXPECT_EQ(alice["group"], a1["group"]);
  EXPECT_EQ(alice["password"], true);
  EXPECT_EQ(alice["packets"], 2);
  // Three of these six are parts that the run joins into one long message.
  EXPECT_EQ(alice["messages_in"], 6);
  EXPECT_EQ(alice["joined"], 1);
  // Both long messages leave as three parts each: the one that came whole
  // and the one joined from its parts.
  EXPECT_EQ(alice["split"], 2);
  EXPECT_EQ(alice["parts"], 6);
  // Of Alice's six incoming messages, three parts join into one, leaving four; the two short ones
  // stay whole and each long one becomes three parts.
  EXPECT_EQ(alice["messages_out"], 2 + 6);
  EXPECT_EQ(alice["outcome"], "written");
  ASSERT_EQ(alice["outputs"].size(), 1u);
  const Json& output = alice["outputs"][0];
  EXPECT_EQ(output["messages"], 8);
  EXPECT_EQ(output["bytes"], readFile(output["path"].get<std::string>()).size());

  const Json& b = packets[path("b.pkt")];
  const Json& bob = groups["1:2/7.0"];
  EXPECT_EQ(bob["outcome"], "failed");
  EXPECT_FALSE(bob["error"].get<std::string>().empty());
  // The console prints the group's error indented by four spaces, the same text the report holds.
  EXPECT_NE(r.out.find("    " + bob["error"].get<std::string>()), std::string::npos) << r.out;
  EXPECT_EQ(bob["outputs"], Json::array());
  EXPECT_EQ(b["outcome"], "kept");
  EXPECT_EQ(b["reason"], "group failed");
  EXPECT_EQ(b["error"], bob["error"]);
  // Only the message before the junk was read before the group failed.
  EXPECT_EQ(b["messages"], 1);
  EXPECT_TRUE(fileExists(path("b.pkt")));

  // The odd name is valid UTF-8 in the report, its bytes spelt out.
  const std::string odd = dir.path() + "/" + kOddNameInReport;
  ASSERT_EQ(packets.count(odd), 1u) << report;
  EXPECT_EQ(packets[odd]["outcome"], "deleted");
  EXPECT_EQ(packets[odd]["header"]["variant"], "2+");
  EXPECT_EQ(packets[odd]["header"]["from"], "1:2/11.5");
  EXPECT_EQ(packets[odd]["header"]["password"], false);
  // No raw escape byte may reach the report at all, not only in the path field.
  EXPECT_EQ(report.find('\x1b'), std::string::npos);

  const Json end = records.back();
  EXPECT_EQ(end["event"], "end");
  EXPECT_EQ(end["status"], kTempFail);
  // Alice, Bob, Carol and Dave; the locked packet belongs to no group.
  EXPECT_EQ(end["groups"], 4);
  EXPECT_EQ(end["failed_groups"], 2);  // Bob's and Carol's
  EXPECT_EQ(end["renamed"], 0);
  // Only the groups that did not fail write output, Alice's and Dave's.
  EXPECT_EQ(end["outputs"], 2);
  if (asNobody) {
    const Json& locked = packets[path("locked.pkt")];
    EXPECT_EQ(locked["outcome"], "unreadable");
    EXPECT_EQ(locked["error"], "Permission denied");
    EXPECT_TRUE(locked["header"].is_null());
    EXPECT_TRUE(locked["group"].is_null());
    EXPECT_EQ(end["unreadable"], 1);
    EXPECT_EQ(end["packets"], 6);
  } else {
    EXPECT_EQ(end["packets"], 5);
  }
}

// With -g10 nothing fails, so the run ends with status 0.
TEST_F(ReportTest, GarbageRemovalReportsRegionsAndRenames) {
  fillInbound();
  ProgramResult r = run({"--report=" + work.file("report"), "-g10"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<Json> records = parseReport(readFile(work.file("report")));
  expectValid(work.file("report"));
  EXPECT_EQ(records.front()["garbage"], 10);

  std::map<std::string, Json> packets;
  for (const Json& p : ofEvent(records, "packet")) packets[p["path"]] = p;
  const Json& c = packets[path("c.pkt")];
  EXPECT_EQ(c["outcome"], "deleted");
  // The junk starts right after the header and the first message, which is why echo must build the
  // same bytes every time.
  const size_t junkAt = buildHeader(kCarol).size() + echo("c1").size();
  EXPECT_EQ(c["regions"], Json::parse(R"([{"offset":)" + std::to_string(junkAt) +
                                      R"(,"length":5,"kind":"removed","what":"removed garbage"}])"));
  EXPECT_EQ(c["removed_bytes"], 5);
  EXPECT_EQ(c["messages"], 2);

  const Json& b = packets[path("b.pkt")];
  EXPECT_EQ(b["outcome"], "renamed");
  EXPECT_EQ(b["renamed_to"], path("b.bad"));
  // At least the forty bytes of junk; the report may count more as removed around it.
  EXPECT_GE(b["removed_bytes"], 40);
  EXPECT_TRUE(fileExists(path("b.bad")));
  EXPECT_EQ(records.back()["renamed"], 1);
}

// The check reads with the same code as the run: what it says of each packet
// and group is what the run then does, and it leaves the inbound as it was,
// also as a user who may not write there.
TEST_F(ReportTest, CheckPredictsTheRunAndChangesNothing) {
  // SCOPED_TRACE names each setting by its first option.
  const std::vector<std::vector<std::string>> settings = {{"-s8000"}, {"-g10", "-p1"}};
  for (const std::vector<std::string>& options : settings) {
    SCOPED_TRACE(options[0]);
    // Each pass starts again from a fresh inbound, since the run at the end of the previous pass
    // changed it.
    for (const std::string& n : directoryNames(dir.path())) unlink(path(n).c_str());
    fillInbound();
    const bool asNobody = programRunsAsNobody();
    if (asNobody) {
      // The inbound stays root's but becomes readable, so the check as nobody can read it but
      // could not write even if it tried.
      ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
      ASSERT_EQ(chown(work.path().c_str(), kNobody, kNobody), 0);
    }
    const auto before = snapshot();
    std::vector<std::string> checkArgs = {"--check", "--report=" + work.file("check")};
    checkArgs.insert(checkArgs.end(), options.begin(), options.end());
    ProgramResult c = run(checkArgs, asNobody ? kNobody : -1);
    // The inbound holds garbage and groups a run would fail or rename, so the check reports that a
    // run would change it.
    EXPECT_EQ(c.status, kDataError) << c.out << c.err;
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(c.out.find("processing"), std::string::npos) << c.out;

    std::vector<std::string> runArgs = {"--report=" + work.file("run")};
    runArgs.insert(runArgs.end(), options.begin(), options.end());
    // The run goes as the test's own user, since the inbound is not nobody's and the run must be
    // able to change it.
    ProgramResult r = run(runArgs);
    std::vector<Json> check = parseReport(readFile(work.file("check")));
    std::vector<Json> done = parseReport(readFile(work.file("run")));
    expectValid(work.file("check"));
    unlink(work.file("check").c_str());
    unlink(work.file("run").c_str());
    EXPECT_EQ(check.front()["check"], true);

    std::vector<Json> checkPackets = ofEvent(check, "packet");
    std::vector<Json> runPackets = ofEvent(done, "packet");
    ASSERT_EQ(checkPackets.size(), runPackets.size());
    for (size_t i = 0; i < runPackets.size(); ++i) {
      for (const char* field : {"path", "bytes", "header", "group", "messages", "regions",
                                "removed_bytes", "outcome", "renamed_to", "reason", "error"}) {
        // value with a null default makes a field absent from both records compare equal, and
        // absent from one differ.
        EXPECT_EQ(checkPackets[i].value(field, Json()), runPackets[i].value(field, Json()))
            << field << " of " << runPackets[i]["path"];
      }
      // Each predicted outcome must also appear as a console line, with the renamed target given
      // when there is one.
      const std::string line = checkPackets[i]["outcome"] == "renamed"
                                   ? "would be renamed to " + checkPackets[i]["renamed_to"].get<std::string>()
                                   : "would be " + checkPackets[i]["outcome"].get<std::string>();
      EXPECT_NE(c.out.find(line), std::string::npos) << line;
    }
    std::vector<Json> checkGroups = ofEvent(check, "group");
    std::vector<Json> runGroups = ofEvent(done, "group");
    ASSERT_EQ(checkGroups.size(), runGroups.size());
    for (size_t i = 0; i < runGroups.size(); ++i) {
      for (const char* field : {"group", "from", "password", "packets", "messages_in",
                                "messages_out", "joined", "split", "parts", "outcome", "error"}) {
        EXPECT_EQ(checkGroups[i].value(field, Json()), runGroups[i].value(field, Json())) << field;
      }
      ASSERT_EQ(checkGroups[i]["outputs"].size(), runGroups[i]["outputs"].size());
      for (size_t k = 0; k < runGroups[i]["outputs"].size(); ++k) {
        Json predicted = checkGroups[i]["outputs"][k];
        // A check writes no file, so its outputs carry no path; the run's path is removed before
        // the remaining fields are compared.
        EXPECT_FALSE(predicted.contains("path"));
        Json written = runGroups[i]["outputs"][k];
        written.erase("path");
        EXPECT_EQ(predicted, written);
      }
    }
    for (const char* field : {"messages", "groups", "failed_groups", "packets", "unreadable",
                              "renamed", "outputs"}) {
      EXPECT_EQ(check.back()[field], done.back()[field]) << field;
    }
    if (asNobody) {
      // Restores the inbound's mode for the next pass and for the fixture's cleanup.
      ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
    }
  }
}

// Each case empties the inbound first, so only its own packets decide the status.
TEST_F(ReportTest, CheckExitStatusSaysWhatARunWouldFind) {
  struct Case {
    const char* name;
    std::function<void(ReportTest&)> setup;
    std::vector<std::string> args;
    int status;
    std::string line;
  } cases[] = {
      {"clean", [](ReportTest& t) { t.put("a.pkt", buildPacket(kAlice, {echo("a")})); }, {}, 0,
       "from 1:2/3.0, type 2, 1 messages, 0 bytes to remove: would be deleted"},
      {"nothing there", [](ReportTest&) {}, {}, 0, "0 messages were processed"},
      {"garbage a run removes",
       [](ReportTest& t) { t.put("c.pkt", buildPacket(kCarol, {echo("c1"), "JUNK!", echo("c2")})); },
       {"-g10"}, kDataError, "2 messages, 5 bytes to remove: would be deleted"},
      {"a group that fails",
       [](ReportTest& t) { t.put("c.pkt", buildPacket(kCarol, {echo("c1"), "JUNK!", echo("c2")})); },
       {}, kDataError, "group 1 from 1:2/9.0: would fail ("},
      {"a packet renamed",
       [](ReportTest& t) { t.put("c.pkt", buildPacket(kCarol, {echo("c1"), "JUNK!", echo("c2")})); },
       {"-g0"}, kDataError, "would be renamed to "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (const std::string& n : directoryNames(dir.path())) unlink(path(n).c_str());
    k.setup(*this);
    std::vector<std::string> args = {"--check"};
    args.insert(args.end(), k.args.begin(), k.args.end());
    ProgramResult r = run(args);
    EXPECT_EQ(r.status, k.status) << r.out;
    EXPECT_NE(r.out.find(k.line), std::string::npos) << r.out;
  }

  // The last case needs a packet that nobody cannot read, so it runs only when the program can run
  // as that user.
  if (!programRunsAsNobody()) GTEST_SKIP() << "needs root for a packet the check may not read";
  for (const std::string& n : directoryNames(dir.path())) unlink(path(n).c_str());
  put("a.pkt", buildPacket(kAlice, {echo("a")}));
  put("locked.pkt", buildPacket(kCarol, {echo("x")}));
  ASSERT_EQ(chmod(path("locked.pkt").c_str(), 0600), 0);
  // The inbound is readable by all, and only locked.pkt, root's at 0600, is not.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ProgramResult r = run({"--check"}, kNobody);
  // One unreadable packet is enough for kTempFail, although a.pkt alone would give 0.
  EXPECT_EQ(r.status, kTempFail) << r.out;
  EXPECT_NE(r.out.find("  cannot read " + path("locked.pkt") + ": Permission denied"),
            std::string::npos)
      << r.out;
}

// A check waits for a run (an exclusive holder of the lock) but not for
// another check (a shared one), and counts what a killed run left without
// removing it.
TEST_F(ReportTest, CheckSharesTheLockWithChecksAndLeavesLeftoversInPlace) {
  put("a.pkt", buildPacket(kAlice, {echo("a")}));
  // A name of the kind a killed run leaves behind; the check counts it and must not remove it.
  put("12345678.pk$", "a copy a killed run left");
  // LOCKWAIT limits how long the check waits; the case with an exclusive holder expects it to give
  // up.
  writeFile(work.file("cfg"), "LOCKWAIT 2\r\n");
  const std::string config = "-c" + work.file("cfg");
  struct Case {
    const char* holder;
    int operation;
    int status;
    bool waited;
  } cases[] = {
      {"nobody", 0, 0, false},
      {"another check", LOCK_SH, 0, false},
      {"a run", LOCK_EX, kTempFail, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    // Opened read-only with O_CREAT, which is enough for flock; the lock is held for the whole
    // check and released by close.
    const int fd = open(path("vandry.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    if (c.operation != 0) {
      // LOCK_SH stands for another check and LOCK_EX for a run; the check only waits for the
      // latter.
      ASSERT_EQ(flock(fd, c.operation), 0);
    }
    ProgramResult r = run({"--check", config});
    close(fd);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(r.out.find("waiting for another run") != std::string::npos, c.waited) << r.out;
    if (c.waited) {
      EXPECT_NE(r.err.find("gave up waiting for another run in"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.out.find("  leftover temporary packets of an interrupted run: 1, a run would "
                           "remove them"),
                std::string::npos)
          << r.out;
    }
    // Neither the leftover nor the packet is removed in any case.
    EXPECT_TRUE(fileExists(path("12345678.pk$")));
    EXPECT_TRUE(fileExists(path("a.pkt")));
  }
}

// An unknown option does not stop the run; options are also taken from the VANDRY variable; and a
// report file that cannot be opened is warned about once.
TEST_F(ReportTest, LongOptions) {
  put("a.pkt", buildPacket(kAlice, {echo("a")}));
  // An unknown long option is said and passed over; the run goes on.
  ProgramResult r = run({"--frobnicate", "--check"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(": unrecognized option `--frobnicate'\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("would be deleted"), std::string::npos) << r.out;
  EXPECT_TRUE(fileExists(path("a.pkt")));

  // From the VANDRY variable too; the report on standard output, the
  // console on standard error.
  ProgramRun p{{"-d" + dir.path()}, {"VANDRY=--report=- -w5"}, work.path()};
  // This run is no check, so it deletes a.pkt, which is why b.pkt is added before the last run.
  r = runProgram(VANDRY_BINARY, p);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<Json> records = parseReport(r.out);
  // Start, the one packet, its group and the end, in that order.
  ASSERT_EQ(records.size(), 4u) << r.out;
  EXPECT_EQ(records[0]["window"], 5);
  EXPECT_EQ(records[1]["outcome"], "deleted");
  EXPECT_EQ(records[3]["event"], "end");
  EXPECT_NE(r.err.find("  processing " + path("a.pkt")), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 messages were processed"), std::string::npos) << r.err;

  // A report file that cannot be opened is said once; the run goes on.
  put("b.pkt", buildPacket(kAlice, {echo("b")}));
  // The directory does not exist, so the report cannot be opened, yet b.pkt is still processed and
  // the status is 0.
  r = run({"--report=" + work.file("no/such/report")});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find(": cannot open report file " + work.file("no/such/report") +
                       " (No such file or directory), going on without the report\n"),
            std::string::npos)
      << r.err;
}

}  // namespace

namespace {

// The archiver's record says how it ended; one that fails ends the report
// with the status the run ends with.
TEST_F(ReportTest, ArchiverRecord) {
  // The words after the options name the archiver to run, and the inbound is empty, so the report
  // holds only start, archiver and end.
  struct Case {
    std::vector<std::string> program;
    int status;
    // A run killed by a signal records the signal instead of a status, and the run exits 128 plus
    // that signal, 137 for signal 9.
    Json record;  // the archiver record without time and seconds
  } cases[] = {
      {{"sh", "-c", "exit 0"}, 0, Json::parse(R"({"program":"sh","words":["-c","exit 0"],"status":0})")},
      {{"sh", "-c", "exit 3"}, 3, Json::parse(R"({"program":"sh","words":["-c","exit 3"],"status":3})")},
      {{"sh", "-c", "kill -9 $$"}, 137,
       Json::parse(R"({"program":"sh","words":["-c","kill -9 $$"],"signal":9})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.back());
    unlink(work.file("report").c_str());
    std::vector<std::string> args = {"--report=" + work.file("report"), "-d" + dir.path()};
    args.insert(args.end(), c.program.begin(), c.program.end());
    ProgramResult r = runProgram(VANDRY_BINARY, {args, {}, work.path()});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    std::vector<Json> records = parseReport(readFile(work.file("report")));
    ASSERT_EQ(records.size(), 3u);
    Json archiver = records[1];
    EXPECT_TRUE(archiver["seconds"].is_number());
    // Time and seconds differ between runs; seconds is checked only for being a number before the
    // common fields are removed.
    for (const char* common : {"v", "run", "time", "event", "seconds"}) archiver.erase(common);
    EXPECT_EQ(archiver, c.record);
    EXPECT_EQ(records[2]["event"], "end");
    EXPECT_EQ(records[2]["status"], c.status);
    expectValid(work.file("report"));
  }
}

}  // namespace
