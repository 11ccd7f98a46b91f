// The tosser's turn: a tosser started with flock(1) on the lock that a run
// holds waits while vandry re-packs the inbound, and so never reads a packet
// that the run is about to delete; and a run started while the tosser holds
// the lock waits for the tosser. This is how the README's binkd and cron
// set-ups start a tosser.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "base/version.h"
#include "tests/packet_builder.h"
#include "tests/test_util.h"

namespace {

// The lock file that a run holds in the packet directory, and that the
// set-ups hand to flock(1).
std::string tosserLockPath(const std::string& inbound) { return inbound + "/vandry.lock"; }

std::string findFlock() {
  for (const char* path : {"/usr/bin/flock", "/bin/flock"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

bool waitForFile(const std::string& path) {
  for (int i = 0; i < 12000; ++i) {
    if (fileExists(path)) return true;
    usleep(10000);
  }
  return false;
}

// The packets of two senders; their names are not the DDHHMMSS.pkt names
// of the run's new packets.
void writeMail(const std::string& directory) {
  MessageSpec m;
  m.body = echoBody("TOSSER.TEST");
  writeFile(directory + "/cafe0001.pkt", buildPacket(HeaderSpec{{1, 2, 3, 0}}, {buildMessage(m)}));
  writeFile(directory + "/cafe0002.pkt", buildPacket(HeaderSpec{{1, 2, 5, 0}}, {buildMessage(m)}));
}

}  // namespace

TEST(TosserLockE2eTest, TosserWaitsWhileARunIsAtWork) {
  const std::string flock = findFlock();
  if (flock.empty()) GTEST_SKIP() << "flock(1) is not installed (Debian: util-linux)";
  TempDir home;
  const std::string in = home.file("inb");
  const std::string stage = home.file("stage");
  ASSERT_EQ(mkdir(in.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(stage.c_str(), 0700), 0);
  writeMail(stage);

  // The run is held at work in its archiver step, which brings the mail in
  // only when told to, so that the run then re-packs it.
  const std::string unpack =
      "touch \"$0/started\"; while [ ! -e \"$0/go\" ]; do sleep 0.05; done; "
      "cp \"$0\"/stage/*.pkt \"$0\"/inb/";
  std::future<ProgramResult> run = std::async(std::launch::async, [&] {
    return runProgram(VANDRY_BINARY, {{"-d" + in, "sh", "-c", unpack, home.path()}, {}, home.path()});
  });
  ASSERT_TRUE(waitForFile(home.file("started")));

  // The tosser lists the inbound as it finds it when it gets its turn.
  const std::string lock = tosserLockPath(in);
  std::future<ProgramResult> tosser = std::async(std::launch::async, [&] {
    ProgramRun toss;
    toss.args = {lock, "sh", "-c", "ls \"$0\" > \"$1\"", in, home.file("tossed")};
    toss.timeoutSeconds = 120;
    return runProgram(flock, toss);
  });
  usleep(500000);
  EXPECT_FALSE(fileExists(home.file("tossed"))) << "the tosser ran while the run was at work";
  writeFile(home.file("go"), "");

  ProgramResult r = run.get();
  ProgramResult t = tosser.get();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(t.status, 0) << t.err;
  // The tosser saw the inbound as the run left it: the new packets only.
  const std::string seen = readFile(home.file("tossed"));
  EXPECT_EQ(seen.find("cafe"), std::string::npos) << seen;
  EXPECT_NE(seen.find(".pkt"), std::string::npos) << seen;
}

TEST(TosserLockE2eTest, RunWaitsForTheTosser) {
  const std::string flock = findFlock();
  if (flock.empty()) GTEST_SKIP() << "flock(1) is not installed (Debian: util-linux)";
  TempDir home;
  const std::string in = home.file("inb");
  ASSERT_EQ(mkdir(in.c_str(), 0700), 0);
  // A first run leaves the directory as the set-ups find it (with the lock
  // file, where runs make one).
  ASSERT_EQ(runProgram(VANDRY_BINARY, {{"-d" + in}, {}, home.path()}).status, 0);
  writeMail(in);

  const std::string lock = tosserLockPath(in);
  std::future<ProgramResult> tosser = std::async(std::launch::async, [&] {
    ProgramRun toss;
    toss.args = {lock, "sh", "-c", "touch \"$0\"; while [ ! -e \"$1\" ]; do sleep 0.05; done",
                 home.file("tossing"), home.file("done")};
    toss.timeoutSeconds = 120;
    return runProgram(flock, toss);
  });
  ASSERT_TRUE(waitForFile(home.file("tossing")));
  std::future<ProgramResult> run = std::async(std::launch::async, [&] {
    return runProgram(VANDRY_BINARY, {{"-d" + in, "-l" + home.file("run.log")}, {}, home.path()});
  });
  bool waited = false;
  for (int i = 0; i < 12000 && !waited; ++i) {
    waited = readFile(home.file("run.log")).find("waiting for another run in ") != std::string::npos;
    if (!waited) usleep(10000);
  }
  EXPECT_TRUE(fileExists(in + "/cafe0001.pkt"));
  writeFile(home.file("done"), "");
  EXPECT_EQ(tosser.get().status, 0);
  ProgramResult r = run.get();
  EXPECT_TRUE(waited) << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fileExists(in + "/cafe0001.pkt"));
}
