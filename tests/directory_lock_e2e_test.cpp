// End-to-end runs against the lock on the packet directory: a run waits
// while another holds it, says so once, and then works on the directory as
// the other left it; two runs on one inbound deliver every message once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <regex>

#include "base/version.h"
#include "base/input_stream.h"
#include "message/message.h"
#include "packet/packet_header.h"
#include "tests/packet_builder.h"
#include "tests/test_util.h"

namespace {

const std::string kBanner = "\nFTS-0001 Vandrelle v" VANDRY_VERSION "\n";

// Holds the lock on a directory the way a run does, until released.
class HeldLock {
 public:
  explicit HeldLock(const std::string& directory)
      : fd_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Polls until the file holds the text. The limit is only there so that a
// run that never waits fails the test instead of hanging it.
bool waitForText(const std::string& path, const std::string& text) {
  for (int i = 0; i < 12000; ++i) {
    if (readFile(path).find(text) != std::string::npos) return true;
    usleep(10000);
  }
  return false;
}

std::future<ProgramResult> startRun(const std::string& home, std::vector<std::string> args) {
  return std::async(std::launch::async, [home, args] {
    return runProgram(VANDRY_BINARY, {args, {}, home});
  });
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

unsigned long processedCount(const std::string& out) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("\n  ([0-9]+) messages were processed"))) return 0;
  return std::stoul(m[1]);
}

// Every message of every packet in the directory, as names, subject and
// body, sorted.
std::vector<std::string> messagesIn(const std::string& directory) {
  std::vector<std::string> messages;
  for (const std::string& name : directoryNames(directory)) {
    if (name.size() < 4 || name.substr(name.size() - 4) != ".pkt") continue;
    InputStream in;
    EXPECT_TRUE(in.open(directory + "/" + name)) << name;
    PacketHeader header;
    EXPECT_EQ(header.read(in), 0) << name;
    while (in.good()) {
      Message m;
      EXPECT_EQ(readPacked(m, in), 0) << name;
      if (!m.isHeld()) break;
      messages.push_back(std::string(m.fromName()) + "|" + std::string(m.toName()) + "|" +
                         std::string(m.subject()) + "|" + std::string(m.body()));
    }
  }
  std::sort(messages.begin(), messages.end());
  return messages;
}

}  // namespace

TEST(DirectoryLockE2eTest, RunWaitsForTheHolderThenScansAfresh) {
  TempDir home;
  const std::string in = home.file("in");
  ASSERT_EQ(mkdir(in.c_str(), 0700), 0);
  MessageSpec m;
  writeFile(in + "/a.pkt", buildPacket(HeaderSpec{{1, 2, 3, 0}}, {buildMessage(m)}));

  HeldLock held(in);
  std::future<ProgramResult> run = startRun(home.path(), {"-d" + in, "-lrun.log"});
  const std::string waiting = "waiting for another run in " + in + "\n";
  const bool waited = waitForText(home.file("run.log"), waiting);
  // Mail that arrives while the run waits is taken up by it.
  writeFile(in + "/b.pkt", buildPacket(HeaderSpec{{1, 2, 5, 0}}, {buildMessage(m)}));
  EXPECT_TRUE(fileExists(in + "/a.pkt"));
  held.release();
  ProgramResult r = run.get();
  ASSERT_TRUE(waited);

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kBanner);
  EXPECT_EQ(r.out.substr(0, 2 + waiting.size()), "  " + waiting);
  EXPECT_EQ(count(r.out, waiting), 1u);
  EXPECT_EQ(count(readFile(home.file("run.log")), " VNDR " + waiting), 1u);
  EXPECT_EQ(processedCount(r.out), 2u) << r.out;
  EXPECT_FALSE(fileExists(in + "/a.pkt"));
  EXPECT_FALSE(fileExists(in + "/b.pkt"));
}

TEST(DirectoryLockE2eTest, TwoRunsTogetherDeliverEveryMessageOnce) {
  TempDir home;
  const std::string in = home.file("in");
  ASSERT_EQ(mkdir(in.c_str(), 0700), 0);
  ProgramResult made = runProgram(MAKE_INBOUND_BINARY,
                                  {{in, "-senders", "12", "-packets", "8", "-messages", "25"}});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::vector<std::string> before = messagesIn(in);
  ASSERT_EQ(before.size(), 12u * 8 * 25);

  // Both are made to wait on the test's lock, so that they surely meet; once
  // it is released, one of them runs while the other waits on it.
  HeldLock held(in);
  std::future<ProgramResult> first = startRun(home.path(), {"-d" + in, "-lfirst.log"});
  std::future<ProgramResult> second = startRun(home.path(), {"-d" + in, "-lsecond.log"});
  const std::string waiting = "waiting for another run in " + in + "\n";
  const bool bothWaited = waitForText(home.file("first.log"), waiting) &&
                          waitForText(home.file("second.log"), waiting);
  held.release();
  ProgramResult r1 = first.get();
  ProgramResult r2 = second.get();
  ASSERT_TRUE(bothWaited);

  for (const ProgramResult* r : {&r1, &r2}) {
    EXPECT_EQ(r->status, 0) << r->out;
    EXPECT_EQ(r->err, kBanner);
    EXPECT_EQ(count(r->out, waiting), 1u) << r->out;
    EXPECT_EQ(r->out.find("error"), std::string::npos) << r->out;
  }
  // The run that comes second finds the other's new packets and packs their
  // messages once more, so each run counts every message.
  EXPECT_EQ(processedCount(r1.out), before.size());
  EXPECT_EQ(processedCount(r2.out), before.size());
  // Only new packets are left, and together they hold each message once.
  for (const std::string& n : directoryNames(in))
    EXPECT_TRUE(std::regex_match(n, std::regex("[0-9]{8}\\.pkt"))) << n;
  EXPECT_EQ(messagesIn(in), before);
}

TEST(DirectoryLockE2eTest, ArchiverChildDoesNotInheritTheLock) {
  TempDir home;
  const std::string in = home.file("in");
  ASSERT_EQ(mkdir(in.c_str(), 0700), 0);
  // The child lists its open descriptors and where they lead.
  ProgramResult r = runProgram(VANDRY_BINARY, {{"-d" + in, "ls", "-l", "/proc/self/fd"}, {}, home.path()});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("/proc/"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("-> " + in + "\n"), std::string::npos) << r.out;
}
