// End-to-end runs of the archiver pre-step, with small shell scripts as the
// archiver programs: which program runs with which arguments, what a failing
// child does to the run, and which packets the run then takes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>

#include "base/version.h"
#include "tests/packet_builder.h"
#include "tests/test_util.h"

namespace {

const std::string kBanner = "\nFTS-0001 Vandrelle v" VANDRY_VERSION "\n";

// The archiver programs, found along PATH. Each writes fresh.pkt into the
// packet directory before doing what its name says.
const struct Script {
  const char* name;
  const char* text;
} kScripts[] = {
    {"args", "cp fresh.pkt in/\nprintf '<%s>\\n' \"$@\"\n"},
    {"fail", "cp fresh.pkt in/\nexit 3\n"},
    {"killed", "cp fresh.pkt in/\nkill -KILL $$\n"},
    // From a shell, yes is ended by SIGPIPE once head has gone; with SIGPIPE
    // ignored it would complain about a broken pipe and exit 1.
    {"pipe", "cp fresh.pkt in/\n( yes; echo \"yes ended $?\" >&2 ) | head -n 1 >/dev/null\n"},
};

struct ArchiverCase {
  const char* name;
  std::string config;  // after the PACKETDIRECTORY and LOGFILE lines
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string childOut;  // what the child writes on standard output
  std::string childErr;
  int status;  // 0: the run went on
  // Message count of the run's statistics: old.pkt holds 1 message,
  // fresh.pkt (written by the child, if it gets that far) 2. Once a child
  // has run, old.pkt is left for a later run.
  int processed;
  std::vector<std::string> inputsLeft;
};

std::string message(const std::string& subject) {
  MessageSpec m;
  m.subject = subject;
  m.body = echoBody("AREA");
  return buildMessage(m);
}

std::string normalized(const std::string& out) {
  return std::regex_replace(out, std::regex(" in [0-9]+ seconds\\.( \\([0-9]+/sec\\))?"),
                            " in T seconds.");
}

std::vector<std::string> outputPackets(const std::string& directory) {
  std::vector<std::string> names;
  for (const std::string& n : directoryNames(directory))
    if (std::regex_match(n, std::regex("[0-9]{8}\\.pkt"))) names.push_back(n);
  return names;
}

void checkCase(const ArchiverCase& c) {
  TempDir home;
  const std::string in = home.file("in");
  const std::string bin = home.file("bin");
  ASSERT_EQ(mkdir(in.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  for (const Script& s : kScripts) {
    writeFile(bin + "/" + s.name, std::string("#!/bin/sh\n") + s.text);
    ASSERT_EQ(chmod((bin + "/" + s.name).c_str(), 0755), 0);
  }
  const std::string oldPacket = buildPacket(HeaderSpec{{1, 2, 3, 0}}, {message("old")});
  const std::string freshPacket =
      buildPacket(HeaderSpec{{1, 2, 5, 0}}, {message("fresh 1"), message("fresh 2")});
  writeFile(in + "/old.pkt", oldPacket);
  writeFile(home.file("fresh.pkt"), freshPacket);
  writeFile(home.file("vandry.cfg"), "PACKETDIRECTORY in\r\nLOGFILE run.log\r\n" + c.config);

  ProgramRun run;
  run.args = c.args;
  run.env = c.env;
  run.env.push_back("PATH=" + bin + ":/usr/local/bin:/usr/bin:/bin");
  run.cwd = home.path();
  run.argv0 = "vandry";
  ProgramResult r = runProgram(VANDRY_BINARY, run);

  EXPECT_EQ(r.status, c.status) << c.name;
  EXPECT_EQ(r.err, kBanner + c.childErr) << c.name;
  const std::string log = readFile(home.file("run.log"));
  if (c.status == 0) {
    EXPECT_EQ(r.out.substr(0, c.childOut.size()), c.childOut) << c.name;
    EXPECT_NE(normalized(r.out).find("\n  " + std::to_string(c.processed) +
                                     " messages were processed in T seconds.\n"),
              std::string::npos)
        << c.name << "\n" << r.out;
  } else {
    const std::string line = "Child process " + c.args[0] + " returned " +
                             std::to_string(c.status == 255 ? -1 : c.status) +
                             ", no processing\n";
    EXPECT_EQ(r.out, c.childOut + line) << c.name;
    EXPECT_TRUE(std::regex_match(
        log, std::regex("  \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d VNDR " + line)))
        << c.name << "\n" << log;
  }

  const std::vector<std::string> outputs = outputPackets(in);
  std::vector<std::string> left;
  for (const std::string& n : directoryNames(in))
    if (std::find(outputs.begin(), outputs.end(), n) == outputs.end()) left.push_back(n);
  EXPECT_EQ(left, c.inputsLeft) << c.name;
  EXPECT_EQ(outputs.size(), c.processed == 0 ? 0u : 1u) << c.name;
  // Whatever is left was not touched.
  if (fileExists(in + "/old.pkt")) {
    EXPECT_EQ(readFile(in + "/old.pkt"), oldPacket) << c.name;
  }
  if (fileExists(in + "/fresh.pkt")) {
    EXPECT_EQ(readFile(in + "/fresh.pkt"), freshPacket) << c.name;
  }
}

}  // namespace

TEST(ArchiverE2eTest, ChildProgramsAndTheirStatus) {
  const std::vector<std::string> oldOnly = {"old.pkt"};
  const std::vector<std::string> both = {"fresh.pkt", "old.pkt"};
  const ArchiverCase cases[] = {
      {"DEFAULTARCHIVER entry, words after the options appended",
       "ARCHIVER unz args -x \"two words\"\r\nDEFAULTARCHIVER unz\r\n", {"a.zip", "b.zip"}, {},
       "<-x>\n<two words>\n<a.zip>\n<b.zip>\n", "", 0, 2, oldOnly},
      {"program word without an entry", "", {"args", "-q"}, {}, "<-q>\n", "", 0, 2, oldOnly},
      {"-e over DEFAULTARCHIVER",
       "ARCHIVER unz args one\r\nARCHIVER arj args two\r\nDEFAULTARCHIVER unz\r\n",
       {"-earj", "x"}, {}, "<two>\n<x>\n", "", 0, 2, oldOnly},
      {"entry without a command runs nothing", "ARCHIVER none\r\nDEFAULTARCHIVER none\r\n", {},
       {}, "", "", 0, 1, {}},
      {"word rule in an entry",
       R"(ARCHIVER w args "two words" back\slash q\"uote "in \"quotes\"" a\\"b c")"
       "\r\nDEFAULTARCHIVER w\r\n",
       {}, {}, "<two words>\n<back\\slash>\n<q\"uote>\n<in \"quotes\">\n<a\\b c>\n", "", 0, 2,
       oldOnly},
      {"word rule in VANDRY", "", {"tail"}, {R"(VANDRY=args "x y" z\" )"},
       "<x y>\n<z\">\n<tail>\n", "", 0, 2, oldOnly},
      {"child inherits the option order setting", "",
       {"sh", "-c", "echo \"$_POSIX_OPTION_ORDER\""}, {}, "TRUE\n", "", 0, 0, oldOnly},
      {"child starts with a clean signal mask", "", {"grep", "SigBlk", "/proc/self/status"}, {},
       "SigBlk:\t0000000000000000\n", "", 0, 0, oldOnly},
      {"child writing into a closed pipe", "", {"pipe"}, {}, "", "yes ended 141\n", 0, 2,
       oldOnly},
      {"child exits 3", "", {"fail"}, {}, "", "", 3, 0, both},
      {"child does not exist", "", {"nosuch", "a"}, {}, "", "", 255, 0, oldOnly},
      {"child killed by a signal", "", {"killed"}, {}, "", "", 128 + SIGKILL, 0, both},
  };
  // vandry is started with SIGUSR1 blocked; its child must not inherit that.
  sigset_t block;
  sigset_t saved;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &saved), 0);
  for (const ArchiverCase& c : cases) checkCase(c);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}
