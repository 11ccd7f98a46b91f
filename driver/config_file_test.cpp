/*
 * Tests ConfigFile by writing byte strings to a temporary file, reading them back through read()
 * and checking getText, getNumber, getEntry and hasBareLineFeed against tables of cases. Each case
 * gets a fresh ConfigFile from readConfig, while the cases of one test share one TempDir and
 * overwrite the same file name. A separate test checks that a missing file or a directory fails
 * with its errno reason and leaves no lines.
 */
#include "driver/config_file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/test_util.h"

namespace {
// Overwrites vandry.cfg on each call. EXPECT_FALSE because read() returns true on failure.
ConfigFile readConfig(const TempDir& dir, const std::string& bytes) {
  writeFile(dir.file("vandry.cfg"), bytes);
  ConfigFile config;
  EXPECT_FALSE(config.read(dir.file("vandry.cfg")));
  return config;
}
// Sentinel put into the setting before a lookup. The getters leave the setting untouched when the
// keyword is absent, so the sentinel surviving marks absence.
const char* const kAbsent = "(absent)";
}  // namespace

// In "LOGFILE a\rLOGFILE b\rX" the second line counts because X follows its CR, and the X line
// itself has no CR. In the leading "\r\n" case, lines starting with a blank, ';', a digit or '_'
// hold no keyword.
TEST(ConfigFileTest, TextValues) {
  struct Case {
    std::string bytes;
    const char* keyword;
    const char* value;  // kAbsent when getText finds nothing
  } cases[] = {
      {"LOGFILE vandry.log\r\n", "LOGFILE", "vandry.log"},
      {"logfile vandry.log\r\n", "LogFile", "vandry.log"},
      {"LogFile \t  Mixed Case.LOG\r\n", "LOGFILE", "Mixed Case.LOG"},
      {"PACKETDIRECTORY in  \r\n", "PACKETDIRECTORY", "in  "},
      {"LOGFILE\r\n", "LOGFILE", ""},
      {"SORTMESSAGESBY=time\r\n", "SORTMESSAGESBY", ""},
      {"LOGFILE a\r\nLOGFILE b\r\nLOGFILE\r\n", "LOGFILE", ""},
      {"LOGFILE a\r\nLOGFILE b\r\n", "LOGFILE", "b"},
      {"Key_2x value\r\n", "KEY_2X", "value"},
      // A bare LF neither ends a line nor counts as a line end.
      {"LOGFILE a\nLOGFILE b\r\n", "LOGFILE", "a\nLOGFILE b"},
      {"LOGFILE a\nLOGFILE b\n", "LOGFILE", kAbsent},
      // The last line counts only with a byte after its CR.
      {"LOGFILE a\r\nLOGFILE b", "LOGFILE", "a"},
      {"LOGFILE a\r\nLOGFILE b\r", "LOGFILE", "a"},
      {"LOGFILE a\rLOGFILE b\rX", "LOGFILE", "b"},
      {"\r\n LOGFILE a\r\n;LOGFILE b\r\n1LOGFILE c\r\n_LOGFILE d\r\n", "LOGFILE", kAbsent},
      {"LOGFILE a\r\n\r\n", "LOGFILE", "a"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    ConfigFile config = readConfig(dir, c.bytes);
    // Starts as kAbsent so that an absent keyword leaves the sentinel, which the expected value
    // can then match.
    std::string value = kAbsent;
    bool found = config.getText(c.keyword, value);
    // Compares the text, not the pointer: found must be true exactly when the case expects a value
    // other than the sentinel.
    EXPECT_EQ(found, std::string(c.value) != kAbsent) << c.bytes;
    EXPECT_EQ(value, c.value) << c.bytes;
  }
}

// "abc" and an empty value still count as found, yet leave the prior 1000 in place. "-1" wraps to
// the largest uint32_t.
TEST(ConfigFileTest, NumberValuesLastWithDigitsWins) {
  struct Case {
    const char* bytes;
    bool found;
    uint32_t value;  // the setting held 1000 before
  } cases[] = {
      {"MESSAGEWINDOWSIZE 500\r\nmessagewindowsize 700\r\n", true, 700},
      {"MESSAGEWINDOWSIZE 500\r\nMESSAGEWINDOWSIZE abc\r\n", true, 500},
      {"MESSAGEWINDOWSIZE abc\r\n", true, 1000},
      {"MESSAGEWINDOWSIZE\r\n", true, 1000},
      {"MESSAGEWINDOWSIZE -1\r\n", true, 4294967295u},
      {"MESSAGEWINDOWSIZE 12x\r\n", true, 12},
      {"SPLITMESSAGES 9000\r\n", false, 1000},
  };
  TempDir dir;
  for (const Case& c : cases) {
    ConfigFile config = readConfig(dir, c.bytes);
    uint32_t setting = 1000;
    EXPECT_EQ(config.getNumber("MESSAGEWINDOWSIZE", setting), c.found) << c.bytes;
    EXPECT_EQ(setting, c.value) << c.bytes;
  }
}

// "7z" matches nothing because entry names follow keyword syntax and must start with a letter.
// "zip=unzip" gives an empty command because '=' is no blank after the name. Between two "zip"
// entries, the later one wins whatever its case, and its trailing blank stays.
TEST(ConfigFileTest, ArchiverEntries) {
  struct Case {
    const char* bytes;
    const char* selector;
    const char* command;  // nullptr: no entry matches
  } cases[] = {
      {"ARCHIVER zip unzip -o\r\n", "zip", "unzip -o"},
      {"ARCHIVER zip unzip\r\nARCHIVER ZIP pkunzip -d \r\n", "Zip", "pkunzip -d "},
      {"ARCHIVER ZIP pkunzip\r\nARCHIVER arj unarj\r\n", "zip", "pkunzip"},
      {"ARCHIVER zip\r\n", "zip", ""},
      {"ARCHIVER zip=unzip\r\n", "zip", ""},
      {"ARCHIVER zip\tunzip\r\n", "zip", "unzip"},
      {"ARCHIVER zipx unzip\r\n", "zip", nullptr},
      {"ARCHIVER zip unzip\r\n", "zipx", nullptr},
      {"ARCHIVER 7z 7za x\r\n", "7z", nullptr},
      {"ARCHIVER  zip unzip\r\n", "zip", "unzip"},
      {"ARCHIVER\r\n", "zip", nullptr},
      {"LOGFILE x\r\n", "zip", nullptr},
  };
  TempDir dir;
  for (const Case& c : cases) {
    ConfigFile config = readConfig(dir, c.bytes);
    // Sentinel: a lookup without a match must leave the string as it was.
    std::string command = "(untouched)";
    bool matched = config.getEntry("archiver", c.selector, command);
    EXPECT_EQ(matched, c.command != nullptr) << c.bytes;
    EXPECT_EQ(command, c.command ? c.command : "(untouched)") << c.bytes;
  }
}

// read() reports the cause through error(): ENOENT for a missing file, EISDIR for a directory.
TEST(ConfigFileTest, UnreadableFileFailsWithTheReason) {
  TempDir dir;
  ConfigFile config;
  EXPECT_TRUE(config.read(dir.file("missing.cfg")));
  EXPECT_EQ(config.error(), ENOENT);
  EXPECT_TRUE(config.read(dir.path()));  // a directory is no configuration file
  EXPECT_EQ(config.error(), EISDIR);
  std::string value;
  EXPECT_FALSE(config.getText("LOGFILE", value));
}

// "LOGFILE x\r\r\n" has no bare LF because its LF follows a CR. In "LOGFILE x\r\n\n" the second LF
// follows an LF.
TEST(ConfigFileTest, TellsLineFeedsWithoutCarriageReturn) {
  struct Case {
    std::string bytes;
    bool bare;
  } cases[] = {
      {"LOGFILE x\r\nPACKETDIRECTORY y\r\n", false},
      {"", false},
      {"LOGFILE x\r", false},
      {"LOGFILE x\n", true},
      {"\nLOGFILE x\r\n", true},
      {"LOGFILE x\r\n\n", true},  // an empty LF line after a CR LF line
      {"LOGFILE x\r\r\n", false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    ConfigFile config = readConfig(dir, c.bytes);
    EXPECT_EQ(config.hasBareLineFeed(), c.bare) << c.bytes;
  }
  // A file that could not be read holds no lines at all.
  ConfigFile config = readConfig(dir, "A\n");
  EXPECT_TRUE(config.read(dir.file("missing.cfg")));
  EXPECT_FALSE(config.hasBareLineFeed());
}
