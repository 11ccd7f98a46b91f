// End-to-end runs against the lock on the packet directory: a run waits
// while another holds it, says so once, and then works on the directory as
// the other left it; two runs on one inbound deliver every message once; a
// wait has an end; a user who may only read the directory cannot hold it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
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

// Holds the lock on a directory the way a run does (or a tosser under
// flock(1)), until released.
class HeldLock {
 public:
  explicit HeldLock(const std::string& directory)
      : fd_(::open((directory + "/vandry.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600)) {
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
  EXPECT_EQ(r.out.find("-> " + in + "/vandry.lock\n"), std::string::npos) << r.out;
}

// A holder that never lets go (a hung run, a stopped tosser) holds a run up
// for LOCKWAIT seconds at most; then it leaves, touching nothing, and says so.
TEST(DirectoryLockE2eTest, RunGivesUpAfterTheSetWait) {
  TempDir home;
  const std::string in = home.file("in");
  ASSERT_EQ(mkdir(in.c_str(), 0700), 0);
  MessageSpec m;
  const std::string packet = buildPacket(HeaderSpec{{1, 2, 3, 0}}, {buildMessage(m)});
  writeFile(in + "/a.pkt", packet);
  writeFile(home.file("cfg"), "LOCKWAIT 1\r\n");

  HeldLock held(in);
  ProgramRun run{{"-ccfg", "-d" + in, "-lrun.log"}, {}, home.path(), "vandry"};
  run.timeoutSeconds = 30;
  const auto start = std::chrono::steady_clock::now();
  ProgramResult r = runProgram(VANDRY_BINARY, run);
  const auto waited = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(r.status, 75);
  EXPECT_EQ(r.err, kBanner + "vandry: gave up waiting for another run in " + in + "\n");
  EXPECT_EQ(r.out, "  waiting for another run in " + in + "\n");
  const std::string log = readFile(home.file("run.log"));
  EXPECT_EQ(count(log, " VNDR waiting for another run in " + in + "\n"), 1u) << log;
  EXPECT_EQ(count(log, " VNDR gave up waiting for another run in " + in + "\n"), 1u) << log;
  EXPECT_GE(waited, std::chrono::seconds(1));
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_EQ(directoryNames(in), std::vector<std::string>{"a.pkt"});
  EXPECT_EQ(readFile(in + "/a.pkt"), packet);
}

// A user who may read the inbound but is not its owner can neither open the
// lock file nor, by locking the directory itself as runs once did, hold a
// run up.
TEST(DirectoryLockE2eTest, AnotherUserCannotHoldTheLock) {
  if (!canRunAsOtherUser()) GTEST_SKIP() << "needs root to act as another user";
  TempDir home;
  const std::string in = home.file("in");
  ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
  ASSERT_EQ(chmod(home.path().c_str(), 0755), 0);
  ProgramResult first = runProgram(VANDRY_BINARY, {{"-d" + in}, {}, home.path()});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  struct stat st;
  ASSERT_EQ(lstat((in + "/vandry.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    close(report[0]);
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    char said = 'o';  // opened the lock file
    if (::open((in + "/vandry.lock").c_str(), O_RDONLY | O_CLOEXEC) < 0) said = 'r';
    int dir = ::open(in.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::flock(dir, LOCK_EX) != 0) said = 'd';
    (void)!write(report[1], &said, 1);
    pause();
    _exit(0);
  }
  close(report[1]);
  char said = 0;
  ASSERT_EQ(read(report[0], &said, 1), 1);
  close(report[0]);
  EXPECT_EQ(said, 'r');  // refused the lock file, holds the directory

  MessageSpec m;
  writeFile(in + "/a.pkt", buildPacket(HeaderSpec{{1, 2, 3, 0}}, {buildMessage(m)}));
  ProgramRun run{{"-d" + in}, {}, home.path()};
  run.timeoutSeconds = 30;
  ProgramResult r = runProgram(VANDRY_BINARY, run);
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  EXPECT_EQ(r.status, 0) << r.out;  // 142: it waited
  EXPECT_EQ(r.out.find("waiting"), std::string::npos) << r.out;
  EXPECT_FALSE(fileExists(in + "/a.pkt"));
}
