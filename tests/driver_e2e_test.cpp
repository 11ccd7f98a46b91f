// End-to-end runs of the program on empty packet directories: settings from
// all sources, the console texts, exit statuses and the log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <regex>

#include "base/version.h"
#include "tests/test_util.h"

namespace {

// The banner every run writes to standard error before anything else. Cases whose -c names an
// unreadable file expect only the warning and no banner, and --version expects an empty standard
// error.
const std::string kBanner = "\nFTS-0001 Vandrelle v" VANDRY_VERSION "\n";

// Compared byte for byte with standard output, so blanks count, including the trailing one after
// "[-d<dir>]". -h prints it, and every argument error prints it after the message.
const std::string kUsage =
    "\n"
    "Usage:   vandry [-c<file>] [-w<count>] [-s<size>] [-p<count>]\n"
    "                 [-osubject | -otime] [-g<size>] [-l<file>] [-d<dir>] \n"
    "                 [-h] [-e<entry> [args] | program-with-args]\n"
    "\n"
    "                                                                     Default\n"
    "\n"
    "         -c<file>   configuration file                           vandry.cfg\n"
    "         -w<count>  number of messages to keep in memory                1000\n"
    "         -s<size>   limit in bytes for (un)splitting messages   no (un)split\n"
    "         -p<count>  max. number of messages in output packets           1000\n"
    "         -otime     sort messages by time                                 no\n"
    "         -osubject  sort messages by subject and time                     no\n"
    "         -g<size>   remove garbage, rename pkt if garbage > size          no\n"
    "         -e<entry>  select archiver entry from config file              none\n"
    "         -l<file>   log file name                                       none\n"
    "         -d<dir>    directory where packets are searched             current\n"
    "         -h         this help\n"
    "         [program-with-args]  exec. archiver before processing packets\n";

// A run over an empty directory prints these two lines. ignoreTick maps the one-second variant
// back onto this text.
const std::string kStatistics =
    "\n"
    "  0 messages were processed in 0 seconds.\n"
    "  0 messages were split into 0 parts.\n";

// An argument error prints a blank line, the message and the whole usage text to standard output.
// Every case that expects it also expects status 1.
std::string argumentError(const std::string& message) {
  return "\nArgument error: " + message + "\n" + kUsage;
}

// Warnings go to standard error, prefixed by the program name as invoked. runIn always sets argv0
// to "vandry", so cases can use this fixed prefix.
std::string warning(const std::string& line) { return "vandry: " + line + "\n"; }

// An empty directory takes no measurable time, but the clock may tick over a
// second boundary during the run.
std::string ignoreTick(std::string out) {
  // When a whole second is counted, the program adds a rate. For example, "0 messages were
  // processed in 1 seconds. (0/sec)" is rewritten to "... in 0 seconds.", which makes it equal
  // kStatistics. Only the first match is replaced, which is enough because the text holds one such
  // line.
  const std::string ticked = " in 1 seconds. (0/sec)\n";
  if (size_t at = out.find(ticked); at != std::string::npos) {
    out.replace(at, ticked.size(), " in 0 seconds.\n");
  }
  return out;
}

// One run's setup and its exact expected outcome. Standard output, standard error and status are
// all compared in full.
struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string config;            // vandry.cfg; none when empty
  std::vector<std::string> env;  // e.g. "VANDRY=-w5"
  std::string out;
  std::string err;
  int status;
};

// Runs the program in a fresh directory that holds the configuration file,
// a sub-directory "my dir", a regular file "file" and "other.cfg".
ProgramResult runIn(const TempDir& home, const std::string& config,
                    const std::vector<std::string>& args, const std::vector<std::string>& env) {
  // An empty config writes no file at all, not an empty vandry.cfg, so the program finds no
  // default configuration.
  if (!config.empty()) writeFile(home.file("vandry.cfg"), config);
  ProgramRun run;
  run.args = args;
  run.env = env;
  run.cwd = home.path();
  // Fixes the name in warnings, so expected texts can use warning().
  run.argv0 = "vandry";
  return runProgram(VANDRY_BINARY, run);
}

ProgramResult runCase(const TempDir& home, const Case& c) { return runIn(home, c.config, c.args, c.env); }

// Each case runs in its own fresh directory, so logs or locks left by one case cannot affect the
// next. "my dir" is a valid -d target with a blank in it, "file" gives "Not a directory", and
// other.cfg makes any run that loads it fail with "invalid window size".
void checkCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    TempDir home;
    ASSERT_EQ(mkdir(home.file("my dir").c_str(), 0700), 0);
    writeFile(home.file("file"), "x");
    writeFile(home.file("other.cfg"), "MESSAGEWINDOWSIZE 0\r\n");
    ProgramResult r = runCase(home, c);
    // Only standard output may differ by the clock tick; standard error and status must match
    // exactly.
    EXPECT_EQ(ignoreTick(r.out), c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

}  // namespace

// -h wins over bad values given before or after it, but an unreadable -c is still reported first.
// Where two values are bad, the cases pin which error is reported: for example, "-s1 -w0" reports
// the window and "-p0 -dmissing" reports the path.
TEST(DriverE2eTest, HelpAndArgumentErrors) {
  const std::string usageRun = kUsage;
  checkCases({
      {"help", {"-h"}, "", {}, kUsage, kBanner, 0},
      {"help after bad values", {"-w0", "-s5", "-dmissing", "-ox", "-h"}, "", {}, kUsage, kBanner, 0},
      {"help after unknown option", {"-x", "-h", "-w0"}, "", {}, kUsage,
       kBanner + warning("unrecognized option `-x'"), 0},
      {"unreadable -c before help", {"-cmissing.cfg", "-h"}, "", {},
       argumentError("cannot read configuration file"),
       warning("missing.cfg: No such file or directory"), 1},
      {"unreadable -c is a directory", {"-c", "my dir"}, "", {},
       argumentError("cannot read configuration file"), warning("my dir: Is a directory"), 1},
      {"--help is -h", {"--help", "-w0"}, "", {}, kUsage, kBanner, 0},
      {"--help reads the configuration first", {"--help", "-cmissing.cfg"}, "", {},
       argumentError("cannot read configuration file"),
       warning("missing.cfg: No such file or directory"), 1},
      {"window size", {"-w0"}, "", {}, argumentError("invalid window size"), kBanner, 1},
      {"no digits keep the value", {"-w0", "-wabc"}, "", {}, argumentError("invalid window size"), kBanner, 1},
      {"split length", {"-s7999"}, "", {}, argumentError("invalid split length (must be >= 8000)"), kBanner, 1},
      {"path", {"-dmissing"}, "", {}, argumentError("invalid path"),
       kBanner + warning("missing: No such file or directory"), 1},
      {"path is a file", {"-dfile/"}, "", {}, argumentError("invalid path"),
       kBanner + warning("file/: Not a directory"), 1},
      {"path with a newline", {"-dmiss\ning"}, "", {}, argumentError("invalid path"),
       kBanner + warning("miss\\x0aing: No such file or directory"), 1},
      {"packet limit", {"-p0"}, "", {}, argumentError("invalid packet_limit"), kBanner, 1},
      {"sort specifier", {"-osubj"}, "", {},
       argumentError("invalid sort specifier (use 'subject' or 'time')"), kBanner, 1},
      {"sort specifier from the file", {}, "SORTMESSAGESBY=time\r\n", {},
       argumentError("invalid sort specifier (use 'subject' or 'time')"), kBanner, 1},
      {"archiver entry", {"-ezip"}, "", {},
       argumentError("no matching Archiver entry for selected archiver found"), kBanner, 1},
      {"archiver checked first", {"-w0", "-ezip"}, "ARCHIVER arj true\r\n", {},
       argumentError("no matching Archiver entry for selected archiver found"), kBanner, 1},
      {"window before split", {"-s1", "-w0"}, "", {}, argumentError("invalid window size"), kBanner, 1},
      {"path before packet limit", {"-p0", "-dmissing"}, "", {}, argumentError("invalid path"),
       kBanner + warning("missing: No such file or directory"), 1},
  });
}

// Unknown options only warn, and the run still ends with status 0. "-\x01\x7f" gives one warning
// per character, with codes in octal (0x7f is 0177). A -d without an argument warns and keeps the
// earlier value "missing", which then fails as a path.
TEST(DriverE2eTest, AcceptedSettingsAndWarnings) {
  checkCases({
      {"defaults", {}, "", {}, kStatistics, kBanner, 0},
      {"accepted values", {"-w12x", "-s-1", "-p1", "-oTIME", "-g", "5", "-dmy dir/", "-a", "-w0"},
       "", {}, kStatistics, kBanner, 0},
      {"split 8000", {"-s8000", "-osubject"}, "", {}, kStatistics, kBanner, 0},
      {"split 0 after 1", {"-s1", "-s0"}, "", {}, kStatistics, kBanner, 0},
      {"unknown option", {"-x"}, "", {}, kStatistics, kBanner + warning("unrecognized option `-x'"), 0},
      {"colon", {"-:"}, "", {}, kStatistics, kBanner + warning("unrecognized option `-:'"), 0},
      {"unprintable option", {"-w1\x01", "-\x01\x7f"}, "", {}, kStatistics,
       kBanner + warning("unrecognized option, character code 01") +
           warning("unrecognized option, character code 0177"),
       0},
      {"missing argument", {"-dmissing", "-d"}, "", {}, argumentError("invalid path"),
       kBanner + warning("no argument for `-d' option") +
           warning("missing: No such file or directory"),
       1},
      {"missing argument of -g", {"-g"}, "", {}, kStatistics,
       kBanner + warning("no argument for `-g' option"), 0},
  });
}

// The prefix is argv[0] exactly as given, with its directory part and case kept.
TEST(DriverE2eTest, ProgramNameInWarningsAsInvoked) {
  TempDir home;
  ProgramRun run;
  run.args = {"-q"};
  run.cwd = home.path();
  run.argv0 = "./bin/VANDRY.EXE";
  ProgramResult r = runProgram(VANDRY_BINARY, run);
  EXPECT_EQ(r.err, kBanner + "./bin/VANDRY.EXE: unrecognized option `-q'\n");
  EXPECT_EQ(r.status, 0);
}

// Precedence runs command line, then VANDRY, then the file. VANDRY is split at blanks unless a
// word is double-quoted, so unquoted "-d my dir" makes the path "my". In the file, keywords ignore
// case, the last line wins, and a value without digits keeps the earlier number.
TEST(DriverE2eTest, SourcesOverrideInOrder) {
  // An archiver entry named zip for the -e cases. Words after -e are not read as options, so
  // "-cother.cfg" and "-h" placed there neither replace the file nor ask for help.
  const std::string cfgArchiver = "ARCHIVER zip true\r\n";
  checkCases({
      {"VANDRY alone", {}, "", {"VANDRY=-w0"}, argumentError("invalid window size"), kBanner, 1},
      {"command line over VANDRY", {"-w5"}, "", {"VANDRY=-w0"}, kStatistics, kBanner, 0},
      {"VANDRY over the file", {}, "MESSAGEWINDOWSIZE 5\r\n", {"VANDRY=-w0"},
       argumentError("invalid window size"), kBanner, 1},
      {"VANDRY quoted word", {}, "", {"VANDRY= -d \"my dir\" "}, kStatistics, kBanner, 0},
      {"VANDRY unquoted", {}, "", {"VANDRY=-d my dir"}, argumentError("invalid path"),
       kBanner + warning("my: No such file or directory"), 1},
      {"VANDRY warnings first", {"-y"}, "", {"VANDRY=-x"}, kStatistics,
       kBanner + warning("unrecognized option `-x'") + warning("unrecognized option `-y'"), 0},
      {"VANDRY non-option ends the options", {"-w0"}, "", {"VANDRY=true"}, kStatistics, kBanner, 0},
      {"file value", {}, "MESSAGEWINDOWSIZE 0\r\n", {}, argumentError("invalid window size"), kBanner, 1},
      {"file last value", {}, "MESSAGEWINDOWSIZE 0\r\nmessagewindowsize 700\r\n", {}, kStatistics, kBanner, 0},
      {"file last value with digits", {},
       "MESSAGEWINDOWSIZE 700\r\nMESSAGEWINDOWSIZE 0\r\nMESSAGEWINDOWSIZE none\r\n", {},
       argumentError("invalid window size"), kBanner, 1},
      {"file last line without CR LF", {}, "LOGFILE x\r\nMESSAGEWINDOWSIZE 0", {}, kStatistics, kBanner, 0},
      {"file with LF only", {}, "MESSAGEWINDOWSIZE 0\nX\n", {}, kStatistics,
       kBanner + warning("vandry.cfg: lines that end in LF without CR are not read"), 0},
      // The LF begins the next line, which is then no keyword line.
      {"one LF without CR is enough", {}, "SPLITPACKETS 9\r\n\nMESSAGEWINDOWSIZE 0\r\n", {},
       kStatistics, kBanner + warning("vandry.cfg: lines that end in LF without CR are not read"), 0},
      {"LF warning names the file as given", {"-c./vandry.cfg"}, "A\n", {}, kStatistics,
       kBanner + warning("./vandry.cfg: lines that end in LF without CR are not read"), 0},
      {"file directory with trailing blanks", {}, "PACKETDIRECTORY my dir  \r\n", {},
       argumentError("invalid path"), kBanner + warning("my dir  : No such file or directory"), 1},
      {"-c over the default file", {"-cother.cfg"}, "MESSAGEWINDOWSIZE 5\r\n", {},
       argumentError("invalid window size"), kBanner, 1},
      {"-c from VANDRY", {}, "", {"VANDRY=-cother.cfg"}, argumentError("invalid window size"), kBanner, 1},
      {"-c after -e not seen", {"-ezip", "-cother.cfg"}, cfgArchiver, {}, kStatistics, kBanner, 0},
      {"-c before -e", {"-cother.cfg", "-ezip"}, cfgArchiver, {},
       argumentError("no matching Archiver entry for selected archiver found"), kBanner, 1},
      {"-h after -e", {"-ezip", "-h"}, cfgArchiver, {}, kStatistics, kBanner, 0},
      {"DEFAULTARCHIVER", {}, "DEFAULTARCHIVER Zip\r\n" + cfgArchiver, {}, kStatistics, kBanner, 0},
  });
}

// Two runs write into the same log, and the full-match check proves each run appended rather than
// truncated.
TEST(DriverE2eTest, LogIsAppendedAndCreatedPrivate) {
  TempDir home;
  ProgramRun run;
  run.args = {"-lrun.log"};
  run.cwd = home.path();
  for (int i = 0; i < 2; ++i) {
    ProgramResult r = runProgram(VANDRY_BINARY, run);
    EXPECT_EQ(ignoreTick(r.out), kStatistics);
    EXPECT_EQ(r.status, 0);
  }
  // Two spaces, day, month, time, the VNDR tag and the first statistics line. The alternative
  // covers a run that ticked over a second.
  const std::string line1 =
      "  \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d\\d:\\d\\d:\\d\\d VNDR "
      "0 messages were processed in (0 seconds\\.|1 seconds\\. \\(0/sec\\))\n";
  // The month is matched loosely here, since line1 already pins the month names.
  const std::string line2 =
      "  \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d VNDR 0 messages were split into 0 parts\\.\n";
  const std::string log = readFile(home.file("run.log"));
  // regex_match must cover the whole file, so exactly two runs' lines and nothing else may be
  // present.
  EXPECT_TRUE(std::regex_match(log, std::regex(line1 + line2 + line1 + line2))) << log;
  struct stat st;
  ASSERT_EQ(stat(home.file("run.log").c_str(), &st), 0);
  // The log is created with owner-only permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A log named in the file is appended to as well; earlier lines stay.
  writeFile(home.file("vandry.cfg"), "LOGFILE run.log\r\n");
  run.args = {};
  EXPECT_EQ(runProgram(VANDRY_BINARY, run).status, 0);
  // A log named by LOGFILE in the file keeps the earlier bytes as an unchanged prefix and grows
  // after them.
  EXPECT_EQ(readFile(home.file("run.log")).substr(0, log.size()), log);
  EXPECT_GT(readFile(home.file("run.log")).size(), log.size());
}

// An unusable log is reported once on standard error, while statistics and status 0 stay as for a
// normal run. Control characters in the name, such as ESC, are shown escaped as \x1b.
TEST(DriverE2eTest, UnusableLogIsReportedAndTheRunGoesOn) {
  struct LogCase {
    std::vector<std::string> args;
    std::string config;
    std::string line;
  } cases[] = {
      {{"-lmissing/run.log"}, "",
       "cannot open log file missing/run.log (No such file or directory), going on without the log"},
      {{"-lmy dir"}, "", "cannot open log file my dir (Is a directory), going on without the log"},
      {{"-lno\x1b[2Jdir/log"}, "",
       "cannot open log file no\\x1b[2Jdir/log (No such file or directory), going on without the log"},
  };
  for (const LogCase& c : cases) {
    TempDir home;
    ASSERT_EQ(mkdir(home.file("my dir").c_str(), 0700), 0);
    if (!c.config.empty()) writeFile(home.file("vandry.cfg"), c.config);
    ProgramRun run;
    run.args = c.args;
    run.cwd = home.path();
    run.argv0 = "vandry";
    ProgramResult r = runProgram(VANDRY_BINARY, run);
    EXPECT_EQ(ignoreTick(r.out), kStatistics);
    EXPECT_EQ(r.err, kBanner + "vandry: " + c.line + "\n");
    EXPECT_EQ(r.status, 0);
    // Only the prepared entries remain, so a failed open creates neither the log nor any missing
    // directory.
    std::vector<std::string> expected = {"my dir"};
    if (!c.config.empty()) expected.push_back("vandry.cfg");
    EXPECT_EQ(directoryNames(home.path()), expected);
  }
}

TEST(DriverE2eTest, EmptyLogNameOpensNoLogAndSaysNothing) {
  // An empty name on the command line also turns off the file's log.
  struct EmptyCase {
    const char* name;
    std::vector<std::string> args;
    std::string config;
    std::vector<std::string> env;
  } cases[] = {
      {"LOGFILE alone", {}, "LOGFILE\r\n", {}},
      {"-l with an empty next word", {"-l", ""}, "", {}},
      {"-l \"\" over the file's log", {"-l", ""}, "LOGFILE run.log\r\n", {}},
  };
  for (const EmptyCase& c : cases) {
    TempDir home;
    ProgramResult r = runIn(home, c.config, c.args, c.env);
    EXPECT_EQ(ignoreTick(r.out), kStatistics) << c.name;
    EXPECT_EQ(r.err, kBanner) << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    // Apart from the configuration file, nothing appears in the directory, so an empty name opens
    // no file at all.
    std::vector<std::string> expected;
    if (!c.config.empty()) expected.push_back("vandry.cfg");
    EXPECT_EQ(directoryNames(home.path()), expected) << c.name;
  }
}

TEST(DriverE2eTest, FailedLogWriteIsSaidOnceAndTheRunGoesOn) {
  // /dev/full opens, and every write to it fails as on a full disk; the run
  // logs two statistics lines, and the failure is said once.
  if (!fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir home;
  ProgramResult r = runIn(home, "", {"-l/dev/full"}, {});
  EXPECT_EQ(ignoreTick(r.out), kStatistics);
  // Both statistics lines fail to reach the log, yet exactly one error line is expected.
  EXPECT_EQ(r.err, kBanner + "vandry: cannot write log file /dev/full (No space left on device)\n");
  EXPECT_EQ(r.status, 0);
}

TEST(DriverE2eTest, VersionTouchesNothing) {
  // Not even a configuration file that could not be read, nor the option
  // words of VANDRY.
  TempDir home;
  ProgramRun run;
  run.args = {"--version", "-dmissing", "-h"};
  run.env = {"VANDRY=-cmissing.cfg"};
  run.cwd = home.path();
  ProgramResult r = runProgram(VANDRY_BINARY, run);
  // --version prints only this line to standard output, with no banner.
  EXPECT_EQ(r.out, "vandry " VANDRY_VERSION "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Nothing is created, neither a log nor a lock file.
  EXPECT_TRUE(directoryNames(home.path()).empty());
}

TEST(DriverE2eTest, ClosedStandardOutputDoesNotEndTheRun) {
  // Standard output is a pipe nobody reads: every console write fails.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With the read end closed, each write to the pipe fails with EPIPE or raises SIGPIPE. The
  // WIFEXITED check fails if the run is ended by that signal.
  close(fds[0]);
  TempDir home;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fds[1], 1);
    // Standard error goes to /dev/null, so only standard output is the failing stream.
    int err = open("/dev/null", O_WRONLY);
    dup2(err, 2);
    // 126 and 127 tell a failed chdir or exec apart from the program's own status.
    if (chdir(home.path().c_str()) != 0) _exit(126);
    execl(VANDRY_BINARY, "vandry", "-lrun.log", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The log's last statistics line shows the run reached its end despite the failing console.
  EXPECT_NE(readFile(home.file("run.log")).find("messages were split into 0 parts."),
            std::string::npos);
}
