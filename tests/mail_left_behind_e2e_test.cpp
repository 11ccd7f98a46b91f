// End-to-end runs on an inbound that holds more than plain packets: files
// the run may not read, links and FIFOs, names with control bytes, inputs
// that cannot be deleted, a mailer renaming packets into place mid-run. The
// exit status and the console and log lines must tell a script and a sysop
// whenever mail stayed behind, and nothing may be lost, leaked or forged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>

#include "base/run_log.h"
#include "packet/packet_run.h"
#include "tests/packet_builder.h"
#include "tests/test_util.h"

namespace {

constexpr int kNobody = 65534;
constexpr int kTempFail = 75;

std::string message(const std::string& area, const std::string& subject) {
  MessageSpec m;
  m.subject = subject;
  m.date = dateField("01 Jan 95  00:00:00");
  m.body = echoBody(area);
  return buildMessage(m);
}

const HeaderSpec kAlice{{1, 2, 3, 0}, {1, 2, 1, 0}, "PW"};
const HeaderSpec kBob{{1, 2, 7, 0}};

std::string goodPacket(const std::string& subject) {
  return buildPacket(kAlice, {message("A", subject)});
}
// Without -g the plain reader stops at the junk and the group fails; with
// -g the junk is skipped and the packet renamed.
std::string damagedPacket() {
  return buildPacket(kBob, {message("B", "b1"), "JUNK!", message("B", "b2")});
}

// The unprivileged user can run the built program at all: a build tree in
// a directory closed to other users (a home directory) cannot be.
bool programRunsAsNobody() {
  if (!canRunAsOtherUser()) return false;
  ProgramRun r{{"--version"}, {}, "/"};
  r.uid = kNobody;
  return runProgram(VANDRY_BINARY, r).status == 0;
}

class InboundTest : public ::testing::Test {
 public:
  ProgramResult run(std::vector<std::string> args = {}, int uid = -1) {
    args.push_back("-d" + dir.path());
    args.push_back("-l" + work.file("log"));
    ProgramRun r{args, {}, work.path()};
    r.uid = uid;
    r.timeoutSeconds = 60;
    return runProgram(VANDRY_BINARY, r);
  }
  void put(const std::string& name, const std::string& bytes) { writeFile(path(name), bytes); }
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }
  std::string log() const { return readFile(work.file("log")); }
  // The new packets (named DDHHMMSS.pkt), in name order.
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    for (const std::string& n : directoryNames(dir.path())) {
      if (std::regex_match(n, std::regex("[0-9]{8}\\.pkt"))) names.push_back(n);
    }
    return names;
  }
  // The messages of all new packets, as their bytes.
  std::string outputBytes() const {
    std::string all;
    for (const std::string& n : outputs()) all += readFile(path(n));
    return all;
  }
  // Hands both directories to the unprivileged user, in the given modes.
  void giveAway(mode_t dirMode, bool chownDir) {
    ASSERT_EQ(chmod(dir.path().c_str(), dirMode), 0);
    if (chownDir) {
      ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(chown(work.path().c_str(), kNobody, kNobody), 0);
  }

  TempDir dir;
  TempDir work;
};

// A run that reaches the statistics ends with 0 only when nothing stayed
// behind. Each row holds Alice's good packet a.pkt, which must go through
// whatever happens to the others.
TEST_F(InboundTest, ExitStatusSaysWhetherMailStayedBehind) {
  struct Case {
    const char* name;
    std::function<void(InboundTest&)> setup;
    std::vector<std::string> args;
    int status;
    std::string consoleLine;  // a line the console must hold ("" none)
    std::vector<std::string> staying;
  } cases[] = {
      {"clean", [](InboundTest&) {}, {}, 0, "", {}},
      {"damaged packet without -g",
       [](InboundTest& t) { t.put("b.pkt", damagedPacket()); }, {}, kTempFail,
       "    skipping packets from 1:2/7.0", {"b.pkt"}},
      {"damaged packet with -g is renamed",
       [](InboundTest& t) { t.put("b.pkt", damagedPacket()); }, {"-g0"}, 0, "", {"b.bad"}},
      {"a header cut short",
       [](InboundTest& t) { t.put("c.pkt", buildHeader(kBob).substr(0, 30)); }, {}, kTempFail,
       "  error processing DIR/c.pkt", {"c.pkt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InboundTest& t = *this;
    for (const std::string& n : directoryNames(dir.path())) unlink(path(n).c_str());
    put("a.pkt", goodPacket("a1"));
    c.setup(t);
    ProgramResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    std::vector<std::string> rest;
    for (const std::string& n : directoryNames(dir.path()))
      if (!std::regex_match(n, std::regex("[0-9]{8}\\.pkt"))) rest.push_back(n);
    EXPECT_EQ(rest, c.staying) << r.out;
    EXPECT_NE(outputBytes().find("a1"), std::string::npos);
    if (!c.consoleLine.empty()) {
      std::string line = std::regex_replace(c.consoleLine, std::regex("DIR"), dir.path());
      EXPECT_NE(r.out.find("\n" + line + "\n"), std::string::npos) << r.out;
    }
  }
}

// The sysop's everyday failures, run as the mail
// system's user would run it.
TEST_F(InboundTest, UnprivilegedFailuresAreReportedWithStatus75) {
  if (!programRunsAsNobody()) {
    GTEST_SKIP() << "needs root, and a build tree that user " << kNobody << " may enter";
  }
  struct Case {
    const char* name;
    mode_t dirMode;
    bool ownDir;                   // the directory belongs to the run's user
    std::vector<std::string> args;
    std::vector<std::string> lines;  // console lines (DIR: the directory); also logged
    std::vector<std::string> staying;
    bool goodGoesThrough;
  } cases[] = {
      {"unwritable directory", 0755, false, {},
       {"  error processing DIR/a.pkt", "    Permission denied"}, {"a.pkt"}, false},
      {"unreadable packet", 0755, true, {},
       {"  cannot read DIR/s.pkt: Permission denied"}, {"s.pkt"}, true},
      {"input that cannot be deleted in a sticky directory", 01777, false, {},
       {"  cannot delete DIR/a.pkt: Operation not permitted"}, {"a.pkt"}, true},
      {"damaged packet that can be neither renamed nor deleted", 01777, false, {"-g0"},
       {"  can't rename DIR/b.pkt, trying to delete it",
        "  cannot delete DIR/b.pkt: Operation not permitted"},
       {"a.pkt", "b.pkt"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& n : directoryNames(dir.path())) unlink(path(n).c_str());
    unlink(work.file("log").c_str());
    put("a.pkt", goodPacket("a1"));
    ASSERT_EQ(chmod(path("a.pkt").c_str(), 0644), 0);
    if (c.args.empty() && c.ownDir) {
      // The good packet is the user's; the other one is not theirs to read.
      ASSERT_EQ(chown(path("a.pkt").c_str(), kNobody, kNobody), 0);
      put("s.pkt", goodPacket("s1"));
      ASSERT_EQ(chmod(path("s.pkt").c_str(), 0600), 0);
    }
    if (!c.args.empty()) {
      put("b.pkt", damagedPacket());
      ASSERT_EQ(chmod(path("b.pkt").c_str(), 0644), 0);
    }
    giveAway(c.dirMode, c.ownDir);
    ProgramResult r = run(c.args, kNobody);
    EXPECT_EQ(r.status, kTempFail) << r.out << r.err;
    const std::string logText = log();
    for (std::string line : c.lines) {
      line = std::regex_replace(line, std::regex("DIR"), dir.path());
      EXPECT_NE(("\n" + r.out).find("\n" + line + "\n"), std::string::npos) << r.out;
      EXPECT_NE(logText.find(line.substr(2) + "\n"), std::string::npos) << logText;
    }
    std::vector<std::string> rest;
    for (const std::string& n : directoryNames(dir.path()))
      if (!std::regex_match(n, std::regex("[0-9]{8}\\.pkt"))) rest.push_back(n);
    EXPECT_EQ(rest, c.staying);
    EXPECT_EQ(outputBytes().find("a1") != std::string::npos, c.goodGoesThrough);
    // Whatever stayed is unchanged.
    for (const std::string& n : c.staying) {
      EXPECT_EQ(readFile(path(n)), n == "a.pkt"   ? goodPacket("a1")
                                   : n == "s.pkt" ? goodPacket("s1")
                                                  : damagedPacket())
          << n;
    }
    ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.path().c_str(), 0, 0), 0);
  }
}

// A full disk, where the test may mount a small file system: the group
// fails, its input stays, and the status says so.
TEST_F(InboundTest, FullDiskEndsWithStatus75) {
  if (!canRunAsOtherUser()) GTEST_SKIP() << "needs root to mount a small file system";
  std::string mountPoint = dir.file("small");
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0700), 0);
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string at;
    ~Unmount() { umount(at.c_str()); }
  } unmount{mountPoint};
  // Big enough that a copy of it does not fit beside it.
  std::vector<std::string> messages;
  for (int i = 0; i < 40; ++i) messages.push_back(message("A", std::string(60, 'x') + std::to_string(i)));
  MessageSpec big;
  big.body = echoBody("A", std::string(36000, 'y') + "\r");
  messages.push_back(buildMessage(big));
  const std::string packet = buildPacket(kAlice, messages);
  writeFile(mountPoint + "/in.pkt", packet);
  ProgramRun r{{"-d" + mountPoint}, {}, work.path()};
  r.timeoutSeconds = 60;
  ProgramResult result = runProgram(VANDRY_BINARY, r);
  EXPECT_EQ(result.status, kTempFail) << result.out;
  EXPECT_NE(result.out.find("    No space left on device\n"), std::string::npos) << result.out;
  EXPECT_EQ(readFile(mountPoint + "/in.pkt"), packet);
  EXPECT_EQ(directoryNames(mountPoint), std::vector<std::string>{"in.pkt"});
}

// Links and special files named like packets are left alone like any other
// file that is not a packet, and never hang the run; the normal packet
// beside each is processed.
TEST_F(InboundTest, LinksAndSpecialFilesAreNeverRead) {
  TempDir outside;
  const std::string foreign = buildPacket(kBob, {message("SECRET", "leaked")});
  writeFile(outside.file("foreign.pkt"), foreign);
  ASSERT_EQ(mkfifo(outside.file("fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::function<int(const std::string&)> make;  // makes the entry x.pkt
  } cases[] = {
      {"link to a packet outside",
       [&](const std::string& at) { return symlink(outside.file("foreign.pkt").c_str(), at.c_str()); }},
      {"link to standard input", [](const std::string& at) { return symlink("/proc/self/fd/0", at.c_str()); }},
      {"link to a FIFO outside",
       [&](const std::string& at) { return symlink(outside.file("fifo").c_str(), at.c_str()); }},
      {"dangling link", [](const std::string& at) { return symlink("/nonexistent/x.pkt", at.c_str()); }},
      {"FIFO", [](const std::string& at) { return mkfifo(at.c_str(), 0600); }},
      {"directory", [](const std::string& at) { return mkdir(at.c_str(), 0700); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir inbound;
    ASSERT_EQ(c.make(inbound.file("x.pkt")), 0);
    writeFile(inbound.file("n.pkt"), goodPacket("n1"));
    ProgramRun r{{"-d" + inbound.path()}, {}, work.path()};
    r.timeoutSeconds = 30;
    ProgramResult result = runProgram(VANDRY_BINARY, r);
    ASSERT_EQ(result.status, 0) << result.out;  // 142: the run hung
    std::vector<std::string> names = directoryNames(inbound.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "x.pkt");
    std::string out = readFile(inbound.file(names[0]));
    EXPECT_NE(out.find("n1"), std::string::npos);
    EXPECT_EQ(out.find("leaked"), std::string::npos);
    EXPECT_EQ(result.out.find("x.pkt"), std::string::npos) << result.out;
    EXPECT_EQ(readFile(outside.file("foreign.pkt")), foreign);
  }
}

// Names chosen by a remote system cannot forge log lines or drive the
// sysop's terminal: control bytes, bytes that are not UTF-8 and the
// backslash are shown as \xNN.
TEST_F(InboundTest, NamesAreEscapedOnTheConsoleAndInTheLog) {
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {"a\nerror processing x.pkt", "a\\x0aerror processing x.pkt"},
      {"\x1b[2J\x1b]0;owned\x07.pkt", "\\x1b[2J\\x1b]0;owned\\x07.pkt"},
      {"back\\slash\r.pkt", "back\\x5cslash\\x0d.pkt"},
      // C1 controls raw and as UTF-8 (CSI, NEL), and a byte that is not UTF-8.
      {"\x9b""2J\xc2\x9b""0m\xc2\x85""caf\xe9.pkt", "\\x9b2J\\xc2\\x9b0m\\xc2\\x85caf\\xe9.pkt"},
  };
  const std::regex logLine("  \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d VNDR [\\x20-\\x7e]*");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    for (bool garbage : {false, true}) {
      for (const std::string& n : directoryNames(dir.path())) unlink(path(n).c_str());
      unlink(work.file("log").c_str());
      put(c.name, damagedPacket());
      ProgramResult r = run(garbage ? std::vector<std::string>{"-g0"} : std::vector<std::string>{});
      const std::string shown = dir.path() + "/" + c.shown;
      const std::string bad = shown.substr(0, shown.size() - 4) + ".bad";
      std::vector<std::string> lines = {"  processing " + shown + " from 1:2/7.0"};
      if (garbage) {
        lines.push_back("  removed 5 bytes garbage in " + shown + " from 1:2/7.0");
        lines.push_back("  renamed " + shown + " to " + bad);
      } else {
        lines.push_back("  error processing " + shown);
      }
      for (const std::string& line : lines) {
        EXPECT_NE(r.out.find("\n" + line), std::string::npos) << line << "\n" << r.out;
      }
      for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_NE(log().find(" VNDR " + lines[i].substr(2) + "\n"), std::string::npos) << log();
      }
      // Every log line is one of the run's own, with nothing but printable
      // text after its prefix.
      std::string text = log();
      for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(std::regex_match(text.substr(at, end - at), logLine)) << text.substr(at, end - at);
      }
      for (char ch : r.out) {
        EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7f)) << static_cast<int>(ch);
      }
    }
  }
}

// Runs the program with standard output on a pseudo-terminal and returns
// what the terminal received.
std::string runOnTerminal(const std::vector<std::string>& args, int& status) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no terminal";
  std::string slave = ptsname(master);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(slave.c_str(), O_RDWR);
    if (fd < 0) _exit(125);
    struct termios raw;
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);  // no CR added before the LF
    tcsetattr(fd, TCSANOW, &raw);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(fd, 1);
    dup2(null, 2);
    alarm(60);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VANDRY_BINARY));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VANDRY_BINARY, argv.data());
    _exit(127);
  }
  std::string got;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program closed the terminal
    }
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  close(master);
  return got;
}

// What a terminal shows of the text: each backspace steps back one column.
std::string asShown(const std::string& text) {
  std::string shown, line;
  size_t column = 0;
  for (char ch : text) {
    if (ch == '\n') {
      shown += line + "\n";
      line.clear();
      column = 0;
    } else if (ch == '\b') {
      if (column > 0) --column;
    } else {
      if (column < line.size()) {
        line[column] = ch;
      } else {
        line += ch;
      }
      ++column;
    }
  }
  return shown + line;
}

TEST_F(InboundTest, ConsoleInAPipeShowsWhatATerminalShows) {
  std::vector<std::string> many;
  for (int i = 0; i < 50; ++i) many.push_back(message("A", "m" + std::to_string(i)));
  const std::string packet = buildPacket(kAlice, many);
  const std::string other = damagedPacket();
  auto fill = [&] {
    for (const std::string& n : directoryNames(dir.path())) unlink(path(n).c_str());
    put("many.pkt", packet);
    put("other.pkt", other);
  };
  auto withoutTime = [](const std::string& out) {
    return std::regex_replace(out, std::regex(" in [0-9]+ seconds\\.( \\([0-9]+/sec\\))?"), "");
  };
  fill();
  int terminalStatus = -1;
  std::string terminal = runOnTerminal({"-d" + dir.path()}, terminalStatus);
  ASSERT_EQ(terminalStatus, kTempFail) << terminal;
  // The terminal got the count in place: backspaces and intermediate counts.
  EXPECT_NE(terminal.find("\b\b\b\b\b\b    21"), std::string::npos) << terminal;
  fill();
  ProgramResult piped = run();
  ASSERT_EQ(piped.status, kTempFail);
  EXPECT_EQ(piped.out.find('\b'), std::string::npos);
  EXPECT_EQ(withoutTime(piped.out), withoutTime(asShown(terminal)));
  EXPECT_NE(piped.out.find("  processing " + path("many.pkt") + " from 1:2/3.0     50\n"),
            std::string::npos)
      << piped.out;
  // A failed read ends the line with the count reached.
  EXPECT_NE(piped.out.find("  processing " + path("other.pkt") + " from 1:2/7.0      1\n"),
            std::string::npos)
      << piped.out;
}

// Started as root, a run becomes the directory's owner, the mail system's
// user, so its new and renamed packets are that user's, who could not read
// them otherwise.
TEST_F(InboundTest, RootRunLeavesPacketsToTheDirectoryOwner) {
  if (!canRunAsOtherUser()) GTEST_SKIP() << "needs root";
  put("a.pkt", goodPacket("a1"));
  put("b.pkt", damagedPacket());
  for (const char* n : {"a.pkt", "b.pkt"}) ASSERT_EQ(chown(path(n).c_str(), kNobody, kNobody), 0);
  giveAway(0700, true);
  ProgramResult r = run({"-g0", "-p1"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> names = outputs();
  names.push_back("b.bad");
  ASSERT_EQ(names.size(), 4u);
  for (const std::string& n : names) {
    struct stat st;
    ASSERT_EQ(lstat(path(n).c_str(), &st), 0) << n;
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(kNobody)) << n;
    EXPECT_EQ(st.st_gid, static_cast<gid_t>(kNobody)) << n;
  }
  for (const std::string& n : outputs()) {
    struct stat st;
    ASSERT_EQ(lstat(path(n).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << n;
  }
}

// The mailer renames packets into place while the run works. The run loop
// is driven in-process, so that the mailer's step falls exactly between
// the scan and the read, or between the read and the delete.
class MailerRaceTest : public ::testing::Test {
 public:
  void SetUp() override {
    run.directory = dir.path();
    run.window = MessageWindow(1000, 200);
    run.window.reset(100);
    ASSERT_TRUE(RunLog::openLog(work.file("log")));
  }
  void TearDown() override { RunLog::closeLog(); }
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }
  std::string outputBytes() const {
    std::string all;
    for (const std::string& n : directoryNames(dir.path()))
      if (std::regex_match(n, std::regex("[0-9]{8}\\.pkt"))) all += readFile(path(n));
    return all;
  }
  // Scans, lets the mailer act, then runs the loop; returns the console.
  std::string process(const std::function<void()>& afterScan) {
    testing::internal::CaptureStdout();
    scanPacketDirectory(run);
    afterScan();
    processGroups(run);
    return testing::internal::GetCapturedStdout();
  }
  // Puts bytes under name the way a mailer does: written aside, renamed in.
  void renameInto(const std::string& name, const std::string& bytes) {
    writeFile(work.file("incoming"), bytes);
    ASSERT_EQ(rename(work.file("incoming").c_str(), path(name).c_str()), 0);
  }

  TempDir dir;
  TempDir work;
  PacketRun run;
};

TEST_F(MailerRaceTest, PacketReplacedAfterItWasReadIsKept) {
  struct Case {
    const char* name;
    std::function<void(MailerRaceTest&)> mailer;
    std::string staying;  // the bytes a.pkt must hold afterwards
  } cases[] = {
      {"a new packet under the same name",
       [](MailerRaceTest& t) { t.renameInto("a.pkt", goodPacket("new1")); }, goodPacket("new1")},
      {"the same file grown",
       [](MailerRaceTest& t) {
         std::string grown = readFile(t.path("a.pkt")) + "more";
         writeFile(t.path("a.pkt"), grown);
       },
       goodPacket("a1") + "more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& n : directoryNames(dir.path())) unlink(path(n).c_str());
    run.leftBehind = 0;
    run.groupTable = PacketGroupTable(5);
    writeFile(path("a.pkt"), goodPacket("a1"));
    writeFile(path("b.pkt"), goodPacket("b1"));
    run.beforeInputsTouched = [&] { c.mailer(*this); };
    std::string out = process([] {});
    const std::string line = "  " + path("a.pkt") + " changed while it was read, kept for the next run\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_NE(readFile(work.file("log")).find(" VNDR " + line.substr(2)), std::string::npos);
    EXPECT_EQ(run.leftBehind, 1u);
    EXPECT_EQ(readFile(path("a.pkt")), c.staying);
    EXPECT_FALSE(fileExists(path("b.pkt")));  // the rest of the group goes as usual
    EXPECT_NE(outputBytes().find("a1"), std::string::npos);
  }
}

TEST_F(MailerRaceTest, PacketReplacedBeforeItWasReadIsNotReadUnderTheScannedGroup) {
  struct Case {
    const char* name;
    std::function<void(MailerRaceTest&)> mailer;
  } cases[] = {
      {"another sender's packet",
       [](MailerRaceTest& t) { t.renameInto("a2.pkt", buildPacket(kBob, {message("B", "bob1")})); }},
      {"the same sender without the password",
       [](MailerRaceTest& t) {
         HeaderSpec noPassword = kAlice;
         noPassword.password = "";
         t.renameInto("a2.pkt", buildPacket(noPassword, {message("B", "bob1")}));
       }},
      {"a link", [](MailerRaceTest& t) {
         unlink(t.path("a2.pkt").c_str());
         ASSERT_EQ(symlink(t.work.file("elsewhere.pkt").c_str(), t.path("a2.pkt").c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& n : directoryNames(dir.path())) unlink(path(n).c_str());
    run.leftBehind = 0;
    run.groupTable = PacketGroupTable(5);
    writeFile(work.file("elsewhere.pkt"), buildPacket(kBob, {message("B", "bob1")}));
    writeFile(path("a1.pkt"), goodPacket("a1"));
    writeFile(path("a2.pkt"), goodPacket("a2"));
    writeFile(path("a3.pkt"), goodPacket("a3"));
    std::string out = process([&] { c.mailer(*this); });
    const std::string line = "  " + path("a2.pkt") + " changed while it was read, kept for the next run\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(run.leftBehind, 1u);
    // The group goes on with its other packets; the stranger stays unread.
    const std::string written = outputBytes();
    EXPECT_NE(written.find("a1"), std::string::npos);
    EXPECT_NE(written.find("a3"), std::string::npos);
    EXPECT_EQ(written.find("bob1"), std::string::npos);
    EXPECT_TRUE(fileExists(path("a2.pkt")));
    EXPECT_FALSE(fileExists(path("a1.pkt")));
    EXPECT_FALSE(fileExists(path("a3.pkt")));
  }
}

}  // namespace
