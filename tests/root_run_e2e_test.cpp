// Runs started as root on an inbound that belongs to the mail system's user,
// who may put links and swap directories in root's way. The run becomes
// that user before it touches anything, so whatever the user arranges, the
// run writes nothing that the user could not write, and its files belong
// to the user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <regex>

#include "driver/run_driver.h"
#include "packet/packet_run.h"
#include "tests/packet_builder.h"
#include "tests/test_util.h"

namespace {

constexpr int kNobody = 65534;

std::string message(const std::string& area, const std::string& subject) {
  MessageSpec m;
  m.subject = subject;
  m.body = echoBody(area);
  return buildMessage(m);
}

const HeaderSpec kAlice{{1, 2, 3, 0}};
const HeaderSpec kBob{{1, 2, 7, 0}};

// Every entry of a directory with its bytes, for telling that nothing in it
// changed.
std::vector<std::string> contents(const std::string& directory) {
  std::vector<std::string> all;
  for (const std::string& n : directoryNames(directory)) all.push_back(n + "=" + readFile(directory + "/" + n));
  return all;
}

std::string ownerOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "none";
  return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
}

// The mail system's home (the inbound's parent, as /var/spool/ftn is to
// /var/spool/ftn/inb), with the inbound and a log directory in it, all the
// user's; and a directory that only root may enter, with files of its own.
class RootRunTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (!canRunAsOtherUser()) GTEST_SKIP() << "needs root";
    inbound = home.file("in");
    ASSERT_EQ(mkdir(inbound.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(home.file("log").c_str(), 0700), 0);
    for (const std::string& d : {home.path(), inbound, home.file("log")}) {
      ASSERT_EQ(chown(d.c_str(), kNobody, kNobody), 0);
    }
    writeFile(rootOnly.file("own.txt"), "root's own");
  }
  void put(const std::string& name, const std::string& bytes) {
    writeFile(inbound + "/" + name, bytes);
    ASSERT_EQ(chown((inbound + "/" + name).c_str(), kNobody, kNobody), 0);
  }

  TempDir home;
  TempDir rootOnly;
  std::string inbound;
};

// A link at the log's name, to a file of root's or to a name yet to be made
// in root's directory: neither is written, and the run goes on without its
// log. A packet's name that a shell would run stays a name.
TEST_F(RootRunTest, LinkAtTheLogsNameWritesNothingOutside) {
  struct Case {
    const char* name;
    std::string target;
  } cases[] = {
      {"a file of root's", rootOnly.file("own.txt")},
      {"a name yet to be made", rootOnly.file("made")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = home.file("log/vandry.log");
    unlink(log.c_str());
    ASSERT_EQ(symlink(c.target.c_str(), log.c_str()), 0);
    put("$(touch x).pkt", buildPacket(kAlice, {message("A", "a1")}));
    ProgramRun run{{"-d" + inbound, "-l" + log, "-p1"}, {}, "/"};
    run.timeoutSeconds = 60;
    ProgramResult r = runProgram(VANDRY_BINARY, run);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find(": cannot open log file " + log + " ("), std::string::npos) << r.err;
    EXPECT_EQ(contents(rootOnly.path()), std::vector<std::string>{"own.txt=root's own"});
    // The new packet and the lock file are the user's.
    std::vector<std::string> names = directoryNames(inbound);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex("[0-9]{8}\\.pkt"))) << names[0];
    EXPECT_EQ(ownerOf(inbound + "/" + names[0]), "65534:65534");
    EXPECT_EQ(ownerOf(inbound + "/vandry.lock"), "65534:65534");
    unlink((inbound + "/" + names[0]).c_str());
  }
}

// The archiver runs as the user too, with the user's groups and none of
// root's, so an unpacker writes nothing that the user could not.
TEST_F(RootRunTest, ArchiverRunsAsTheUser) {
  ProgramRun run{{"-d" + inbound, "id"}, {}, "/"};
  run.timeoutSeconds = 60;
  ProgramResult r = runProgram(VANDRY_BINARY, run);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("uid=65534("), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("(root)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("=0("), std::string::npos) << r.out;
}

// Runs the driver as a child process of the test with prepare applied to its
// run (and setUp before it starts), so that a hook can act at an exact point
// of a whole run, privileges given up and all.
ProgramResult runDriverInChild(std::vector<std::string> args, const std::function<bool()>& setUp,
                               const std::function<void(PacketRun&)>& prepare) {
  TempDir capture;
  const std::string outPath = capture.file("out");
  const std::string errPath = capture.file("err");
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || chdir("/") != 0 || !setUp()) _exit(125);
    dup2(out, 1);
    dup2(err, 2);
    alarm(60);
    args.insert(args.begin(), "vandry");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = runDriver(static_cast<int>(args.size()), argv.data(), prepare);
    std::fflush(nullptr);
    _exit(status);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ProgramResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

// Between one group and the next the user swaps the inbound for a link to
// root's directory, which holds packets of the same names. The run goes on
// there as the user: it cannot read, write or delete anything in it, the
// group that would have read there fails, and every message is still in
// the inbound.
TEST_F(RootRunTest, InboundSwappedForALinkMidRunWritesNothingOutside) {
  const std::string a = buildPacket(kAlice, {message("A", "a1")});
  const std::string b = buildPacket(kBob, {message("B", "b1")});
  put("a.pkt", a);
  put("b.pkt", b);
  writeFile(rootOnly.file("a.pkt"), a);
  writeFile(rootOnly.file("b.pkt"), b);
  const std::vector<std::string> before = contents(rootOnly.path());
  const std::string away = home.file("away");

  ProgramResult r = runDriverInChild(
      {"-d" + inbound, "-l" + home.file("log/vandry.log")}, [] { return true; },
      [&](PacketRun& run) {
        run.beforeInputsTouched = [&, swapped = false]() mutable {
          if (swapped) return;
          swapped = true;
          // Done by the run itself, so as whoever the run now is.
          if (rename(inbound.c_str(), away.c_str()) != 0 ||
              symlink(rootOnly.path().c_str(), inbound.c_str()) != 0) {
            std::fputs("swap failed\n", stderr);
          }
        };
      });
  EXPECT_EQ(r.err.find("swap failed"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 75) << r.out;
  EXPECT_NE(r.out.find("Permission denied"), std::string::npos) << r.out;
  EXPECT_EQ(contents(rootOnly.path()), before);
  // What went through went into the inbound, and nothing left it.
  std::string all;
  for (const std::string& n : directoryNames(away)) {
    all += readFile(away + "/" + n);
    EXPECT_EQ(ownerOf(away + "/" + n), "65534:65534") << n;
  }
  EXPECT_NE(all.find("a1"), std::string::npos);
  EXPECT_NE(all.find("b1"), std::string::npos);
  EXPECT_TRUE(fileExists(away + "/b.pkt"));
}

// Root that may not become the user does nothing at all rather than work
// in the user's directory as root.
TEST_F(RootRunTest, RootThatCannotBecomeTheUserDoesNothing) {
  put("a.pkt", buildPacket(kAlice, {message("A", "a1")}));
  const std::vector<std::string> before = contents(inbound);
  ProgramResult r = runDriverInChild({"-d" + inbound, "-l" + home.file("log/vandry.log")},
                                     dropSetIdRights, {});
  if (r.status == 125) GTEST_SKIP() << "cannot give up the rights here";
  EXPECT_EQ(r.status, 75);
  const std::string user = getpwuid(kNobody) ? getpwuid(kNobody)->pw_name : "65534";
  EXPECT_NE(r.err.find("\nvandry: cannot become " + user + ", the owner of " + inbound +
                       " (Operation not permitted), nothing done\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(contents(inbound), before);
  EXPECT_FALSE(fileExists(inbound + "/vandry.lock"));
  EXPECT_FALSE(fileExists(home.file("log/vandry.log")));
}

}  // namespace
