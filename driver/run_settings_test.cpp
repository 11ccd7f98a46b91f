/*
 * Tests the gathering of run settings through the same steps the driver takes. gather writes a
 * configuration file into a temporary directory, runs the first option pass, reads the file and
 * takes its keywords. It then runs the second pass, validates, and returns a one-line description,
 * "help" or the argument error. The tables of cases check the override order, the first pass's
 * choice of file, the validation order, trailing separators, the word list, LOCKWAIT and the
 * leading long options.
 */
#include "driver/run_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "driver/config_file.h"
#include "tests/test_util.h"

namespace {

// The settings in one line, so that a table can give them compactly.
std::string describe(const RunSettings& s) {
  // An unset optional shows as "-" and an empty one as '', so LOGFILE with no value is told apart
  // from no LOGFILE at all.
  auto text = [](const std::optional<std::string>& t) { return t ? "'" + *t + "'" : "-"; };
  std::string args;
  for (const std::string& a : s.archiverArguments) args += " " + a;
  return "w=" + std::to_string(s.windowSize) + " s=" + std::to_string(s.splitSize) +
         " p=" + std::to_string(s.packetLimit) + " o=" + std::to_string(s.sortOrder) +
         " g=" + (s.removeGarbage ? "on/" : "off/") + std::to_string(s.garbageLimit) +
         " l=" + text(s.logFile) + " e=" + text(s.archiverSelector) +
         " cmd=" + text(s.archiverCommand) + " args=" + args;
}

// Settings from the configuration file "cfg" of dir and the words, as the
// driver gathers them; the argument error when validation fails. "@" in a
// word stands for the directory's path.
std::string gather(const TempDir& dir, const std::string& config,
                   std::vector<std::string> words, std::string* directory = nullptr) {
  writeFile(dir.file("cfg"), config);
  // The program word goes first, because the scanners begin at the second word.
  words.insert(words.begin(), "vandry");
  for (std::string& w : words) {
    // Only the first '@' in each word is replaced.
    if (size_t at = w.find('@'); at != std::string::npos) w.replace(at, 1, dir.path());
  }
  RunSettings settings;
  // The default "." would name the test's working directory; the configuration file or -d can
  // still replace this.
  settings.packetDirectory = dir.path();
  ConfigFile file;
  // Without -c, the directory's own "cfg" is read, which each case has just written.
  std::string configName = findConfigFileOption(words).value_or(dir.file("cfg"));
  // read reports failure by returning true, and the driver treats it the same way.
  if (file.read(configName)) return "cannot read configuration file";
  takeConfigSettings(file, settings);
  // Usage wins before validation, so "-w0 -h" gives "help" rather than a window size error.
  if (takeOptions(words, settings, nullptr)) return "help";
  if (auto error = validateSettings(settings, file)) return *error;
  // Read after validation, which has already taken off a trailing separator.
  if (directory) *directory = settings.packetDirectory;
  return describe(settings);
}

// The RunSettings defaults, as describe prints them.
const char* const kDefaults = "w=1000 s=0 p=1000 o=0 g=off/0 l=- e=- cmd=- args=";

}  // namespace

// Examples: "-w12x" gives 12, and "-wabc" after "-w5" leaves 5. "-s-1" comes out as 4294967295,
// which passes the split check. "-a -w0" gives "-w0" to -a as its argument.
TEST(RunSettingsTest, SourcesOverrideInOrder) {
  struct Case {
    std::string config;
    std::vector<std::string> words;
    std::string result;
  } cases[] = {
      {"", {}, kDefaults},
      {"", {"-w12x", "-s-1", "-p7", "-oTIME", "-g5", "-lrun.log"},
       "w=12 s=4294967295 p=7 o=2 g=on/5 l='run.log' e=- cmd=- args="},
      {"", {"-w5", "-wabc", "-osubject", "-oSubJect"},
       "w=5 s=0 p=1000 o=1 g=off/0 l=- e=- cmd=- args="},
      {"MESSAGEWINDOWSIZE 500\r\nSPLITMESSAGES 8000\r\nSPLITPACKETS 20\r\n"
       "SORTMESSAGESBY Time\r\nLOGFILE \r\n",
       {}, "w=500 s=8000 p=20 o=2 g=off/0 l='' e=- cmd=- args="},
      {"MESSAGEWINDOWSIZE 500\r\n", {"-w9"}, "w=9 s=0 p=1000 o=0 g=off/0 l=- e=- cmd=- args="},
      // The keyword alone turns garbage removal on; its number is optional.
      {"REMOVEGARBAGE\r\n", {}, "w=1000 s=0 p=1000 o=0 g=on/0 l=- e=- cmd=- args="},
      {"REMOVEGARBAGE x\r\n", {}, "w=1000 s=0 p=1000 o=0 g=on/0 l=- e=- cmd=- args="},
      {"REMOVEGARBAGE 50\r\n", {"-gx"}, "w=1000 s=0 p=1000 o=0 g=on/50 l=- e=- cmd=- args="},
      // A last -g without its argument is ignored.
      {"", {"-g"}, kDefaults},
      // -a takes its argument and does nothing with it.
      {"", {"-a", "-w0"}, kDefaults},
      {"", {"-a-w0"}, kDefaults},
      // The words after the options belong to the archiver.
      {"", {"-w7", "unpack", "-w0", "x.zip"},
       "w=7 s=0 p=1000 o=0 g=off/0 l=- e=- cmd=- args= unpack -w0 x.zip"},
      {"", {"--", "-w0"}, "w=1000 s=0 p=1000 o=0 g=off/0 l=- e=- cmd=- args= -w0"},
      {"", {"-", "-w0"}, "w=1000 s=0 p=1000 o=0 g=off/0 l=- e=- cmd=- args= - -w0"},
      {"ARCHIVER zip unpack -x\r\n", {"-ezip", "-w0", "-h", "--"},
       "w=1000 s=0 p=1000 o=0 g=off/0 l=- e='zip' cmd='unpack -x' args= -w0 -h --"},
      {"ARCHIVER zip unpack\r\nARCHIVER arj unarj\r\nDEFAULTARCHIVER arj\r\n", {"a.arj"},
       "w=1000 s=0 p=1000 o=0 g=off/0 l=- e='arj' cmd='unarj' args= a.arj"},
      {"ARCHIVER zip unpack\r\nARCHIVER arj unarj\r\nDEFAULTARCHIVER arj\r\n", {"-e", "ZIP"},
       "w=1000 s=0 p=1000 o=0 g=off/0 l=- e='ZIP' cmd='unpack' args="},
      {"", {"-w0", "-h"}, "help"},
      {"", {"-ezip", "-h"}, "no matching Archiver entry for selected archiver found"},
  };
  // One directory serves all the cases; gather rewrites its cfg each time.
  TempDir dir;
  for (const Case& c : cases) {
    EXPECT_EQ(gather(dir, c.config, c.words), c.result)
        << c.config << ::testing::PrintToString(c.words);
  }
}

// Words after -e or "--" are not scanned, so a -c there is ignored. A missing file fails before -h
// is even seen, and neither an unknown -x nor an argumentless -d stops the first pass.
TEST(RunSettingsTest, FirstPassTakesTheLastConfigFileBeforeE) {
  TempDir dir;
  writeFile(dir.file("a.cfg"), "MESSAGEWINDOWSIZE 11\r\n");
  writeFile(dir.file("b.cfg"), "MESSAGEWINDOWSIZE 22\r\n");
  struct Case {
    std::vector<std::string> words;
    std::string windowSize;
  } cases[] = {
      {{"-c@/a.cfg"}, "w=11"},
      {{"-c@/a.cfg", "-c", "@/b.cfg"}, "w=22"},
      {{"-c@/a.cfg", "-eprog", "-c@/b.cfg"}, "no matching"},
      {{"-c@/a.cfg", "--", "-c@/b.cfg"}, "w=11"},
      {{"-c@/missing.cfg", "-h"}, "cannot read configuration file"},
      {{"-x", "-c@/b.cfg", "-d"}, "w=22"},
  };
  for (const Case& c : cases) {
    // The default cfg gives 33, which shows up when no -c was taken.
    std::string result = gather(dir, "MESSAGEWINDOWSIZE 33\r\n", c.words);
    // Only the prefix is compared, as the rest of the result varies from case to case.
    EXPECT_EQ(result.substr(0, c.windowSize.size()), c.windowSize)
        << ::testing::PrintToString(c.words) << " gave " << result;
  }
}

// Most cases carry two faults, and the expected error is the one checked first. The order is
// archiver, window size, split length, path, packet limit, sort specifier.
TEST(RunSettingsTest, ValidationOrderAndMessages) {
  struct Case {
    std::string config;
    std::vector<std::string> words;
    const char* error;
  } cases[] = {
      {"DEFAULTARCHIVER zip\r\n", {"-w0"}, "no matching Archiver entry for selected archiver found"},
      {"ARCHIVER 7z x\r\nDEFAULTARCHIVER 7z\r\n", {}, "no matching Archiver entry for selected archiver found"},
      {"", {"-w0", "-s1"}, "invalid window size"},
      {"", {"-w4294967296"}, "invalid window size"},
      {"", {"-s1", "-d@/missing"}, "invalid split length (must be >= 8000)"},
      {"", {"-s7999"}, "invalid split length (must be >= 8000)"},
      {"", {"-d@/missing", "-p0"}, "invalid path"},
      {"", {"-d@/file"}, "invalid path"},
      {"", {"-d"  , ""}, "invalid path"},
      {"PACKETDIRECTORY\r\n", {}, "invalid path"},
      {"", {"-p0", "-osubj"}, "invalid packet_limit"},
      {"", {"-osubj"}, "invalid sort specifier (use 'subject' or 'time')"},
      {"", {"-o", ""}, "invalid sort specifier (use 'subject' or 'time')"},
      {"SORTMESSAGESBY=time\r\n", {}, "invalid sort specifier (use 'subject' or 'time')"},
      {"SORTMESSAGESBY time \r\n", {}, "invalid sort specifier (use 'subject' or 'time')"},
  };
  TempDir dir;
  // A plain file, so "-d@/file" fails opendir and is an invalid path.
  writeFile(dir.file("file"), "x");
  for (const Case& c : cases) {
    EXPECT_EQ(gather(dir, c.config, c.words), c.error)
        << c.config << ::testing::PrintToString(c.words);
  }
}

TEST(RunSettingsTest, DirectoryLosesOneTrailingSeparator) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("in").c_str(), 0700), 0);
  // A directory whose name ends in a backslash, so that "in\\\\" with one separator removed still
  // names a directory.
  ASSERT_EQ(mkdir(dir.file("in\\").c_str(), 0700), 0);
  struct Case {
    std::string word;
    std::string directory;
  } cases[] = {
      {"-d@/in", dir.file("in")},
      {"-d@/in/", dir.file("in")},
      {"-d@/in\\", dir.file("in")},
      {"-d@/in\\\\", dir.file("in\\")},
      {"-d@/in//", dir.file("in/")},
      {"-d/", "/"},
      {"-d//", "/"},
  };
  // Each case must still give the defaults; only the directory differs.
  for (const Case& c : cases) {
    std::string directory;
    std::string result = gather(dir, "", {c.word}, &directory);
    EXPECT_EQ(result, kDefaults) << c.word;
    EXPECT_EQ(directory, c.directory) << c.word;
  }
}

// The variable's words come first, with a quoted part kept as one word. argc bounds the command
// line, and an argc of 0 leaves only the fallback name.
TEST(RunSettingsTest, WordListPutsVandryWordsBeforeTheCommandLine) {
  char name[] = "vandry";
  char w5[] = "-w5";
  char word[] = "a b";
  char* argv[] = {name, w5, word, nullptr};
  EXPECT_EQ(buildWordList(3, argv, " -w1 \"-d x\" "),
            (std::vector<std::string>{"vandry", "-w1", "-d x", "-w5", "a b"}));
  EXPECT_EQ(buildWordList(3, argv, ""), (std::vector<std::string>{"vandry", "-w5", "a b"}));
  EXPECT_EQ(buildWordList(3, argv, nullptr), (std::vector<std::string>{"vandry", "-w5", "a b"}));
  EXPECT_EQ(buildWordList(0, argv, nullptr), (std::vector<std::string>{"vandry"}));
}

TEST(RunSettingsTest, LockWaitComesFromTheConfigurationFileOnly) {
  struct Case {
    std::string config;
    uint32_t lockWait;
  } cases[] = {
      {"", 3600},
      {"LOCKWAIT 60\r\n", 60},
      {"lockwait 0\r\n", 0},
      {"LOCKWAIT 60\r\nLOCKWAIT soon\r\n", 60},
  };
  for (const Case& c : cases) {
    ConfigFile file;
    // parse takes the text without a file. "lockwait 0" shows the keyword is read in any case, and
    // a later unreadable LOCKWAIT leaves 60.
    file.parse(c.config);
    RunSettings settings;
    takeConfigSettings(file, settings);
    EXPECT_EQ(settings.lockWait, c.lockWait) << c.config;
  }
}

namespace {

// Long options lead the variable's words and the command line's; the first
// word that is not one ends them, and the command line's come last.
TEST(RunSettingsTest, LeadingLongOptionsAreTakenOutOfBothWordLists) {
  // Examples: "--report=a" in the variable loses to "--report=b" on the command line. "-w1
  // --check" in the variable keeps --check as a classic word, because its long options have
  // already ended.
  struct Case {
    const char* variable;
    std::vector<std::string> args;
    std::vector<std::string> words;  // what the classic scan then sees
    std::optional<std::string> report;
    bool check;
    std::vector<std::string> warnings;
  } cases[] = {
      {nullptr, {"--check", "-w5"}, {"vandry", "-w5"}, {}, true, {}},
      {nullptr, {"--report=r.jsonl", "--check", "x"}, {"vandry", "x"}, "r.jsonl", true, {}},
      {nullptr, {"-w5", "--check"}, {"vandry", "-w5", "--check"}, {}, false, {}},
      {nullptr, {"--", "--check"}, {"vandry", "--", "--check"}, {}, false, {}},
      {nullptr, {"--1", "--check"}, {"vandry", "--1", "--check"}, {}, false, {}},
      {"--report=a -w1", {"--report=b"}, {"vandry", "-w1"}, "b", false, {}},
      {"--check", {"--report=-"}, {"vandry"}, "-", true, {}},
      {"-w1 --check", {}, {"vandry", "-w1", "--check"}, {}, false, {}},
      {nullptr, {"--report", "--report=", "--frob", "--check=no", "--help", "-w1"},
       {"vandry", "-w1"}, {}, false,
       {"no argument for `--report' option", "no argument for `--report' option",
        "unrecognized option `--frob'", "unrecognized option `--check=no'",
        "unrecognized option `--help'"}},
      {nullptr, {"--x\x1b"}, {"vandry"}, {}, false, {"unrecognized option `--x\\x1b'"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "vandry");
    std::vector<char*> argv;
    // argv points into the strings of args and ends with a null pointer, like main's.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    LongOptions options;
    const std::vector<std::string> words =
        buildWordList(static_cast<int>(args.size()), argv.data(), c.variable, &options);
    // Labels each failure with the first argument after the program word.
    SCOPED_TRACE(args.size() > 1 ? args[1] : "");
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(options.reportFile, c.report);
    EXPECT_EQ(options.check, c.check);
    EXPECT_EQ(options.warnings, c.warnings);
  }
}

TEST(RunSettingsTest, ReportFileKeywordIsTaken) {
  TempDir dir;
  writeFile(dir.file("cfg"), "REPORTFILE /var/log/ftn/vandry.jsonl\r\n");
  ConfigFile file;
  ASSERT_FALSE(file.read(dir.file("cfg")));
  RunSettings settings;
  // REPORTFILE's value becomes settings.reportFile unchanged, slashes and all.
  takeConfigSettings(file, settings);
  EXPECT_EQ(settings.reportFile, "/var/log/ftn/vandry.jsonl");
}

}  // namespace
