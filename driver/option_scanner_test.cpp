/*
 * Checks OptionScanner, run with the program's option list, against getopt-style expectations. The
 * scan helper runs a scanner over a word list and sends its warnings to an open_memstream buffer.
 * It then flattens the result into three things for a table of cases to compare: one line of
 * options, the index where scanning stopped and the warning text. A second test passes no warning
 * stream, and bad options are still skipped while nothing is written.
 */
#include "driver/option_scanner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "driver/run_settings.h"

namespace {

struct ScanResult {
  std::string options;  // "w=5 h g=" : letter, and "=argument" for those that take one
  // The scanner's index once next() has ended: the first word it did not consume, e.g. 2 for
  // {"vandry", "-w1", "unpack"}.
  size_t index = 0;
  std::string warnings;
};

ScanResult scan(std::vector<std::string> words) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* warnings = open_memstream(&buffer, &size);
  ScanResult result;
  OptionScanner scanner(words, kOptionList, warnings);
  while (auto option = scanner.next()) {
    if (!result.options.empty()) result.options += ' ';
    result.options += option->letter;
    // Only 'h' takes no argument; every other letter gets "=" even with an empty argument, so
    // {"-d", ""} reads "d=".
    if (option->letter != 'h') result.options += "=" + option->argument;
  }
  EXPECT_FALSE(scanner.next().has_value()) << "scanning stays ended";
  result.index = scanner.index();
  // The stream must be closed before buffer and size are read: open_memstream only sets them on a
  // flush or a close.
  std::fclose(warnings);
  result.warnings.assign(buffer, size);
  // After fclose the buffer belongs to the caller and is released with free.
  std::free(buffer);
  return result;
}

}  // namespace

TEST(OptionScannerTest, ScansLikeGetoptInPosixOrder) {
  struct Case {
    std::vector<std::string> words;
    std::string options;
    size_t index;  // first word after the options
    std::string warnings;
  } cases[] = {
      {{"vandry"}, "", 1, ""},
      {{"vandry", "-w5", "-s", "8000"}, "w=5 s=8000", 4, ""},
      // Clustered letters; an argument-taking letter takes the rest of the word.
      {{"vandry", "-hw12x"}, "h w=12x", 2, ""},
      {{"vandry", "-ah", "-w1"}, "a=h w=1", 3, ""},
      // The next word is taken whatever it begins with.
      {{"vandry", "-d", "-h"}, "d=-h", 3, ""},
      {{"vandry", "-d", ""}, "d=", 3, ""},
      // The first word that is no option ends the scan.
      {{"vandry", "-w1", "unpack", "-w2"}, "w=1", 2, ""},
      {{"vandry", "-", "-w2"}, "", 1, ""},
      {{"vandry", "", "-w2"}, "", 1, ""},
      {{"vandry", "-w1", "--", "-w2"}, "w=1", 3, ""},
      {{"vandry", "--"}, "", 2, ""},
      {{"vandry", "-e", "zip", "-c", "x"}, "e=zip c=x", 5, ""},
      // Warnings: the option is skipped and scanning goes on.
      {{"vandry", "-x", "-w1"}, "w=1", 3, "vandry: unrecognized option `-x'\n"},
      {{"vandry", "-xhy"}, "h", 2,
       "vandry: unrecognized option `-x'\nvandry: unrecognized option `-y'\n"},
      {{"vandry", "-:"}, "", 2, "vandry: unrecognized option `-:'\n"},
      {{"vandry", "--x"}, "", 2,
       "vandry: unrecognized option `--'\nvandry: unrecognized option `-x'\n"},
      {{"vandry", "-\x01"}, "", 2, "vandry: unrecognized option, character code 01\n"},
      {{"vandry", "-\x7f"}, "", 2, "vandry: unrecognized option, character code 0177\n"},
      {{"vandry", "-\xff"}, "", 2, "vandry: unrecognized option, character code 0377\n"},
      {{"vandry", "-h", "-d"}, "h", 3, "vandry: no argument for `-d' option\n"},
      {{"vandry", "-hg"}, "h", 2, "vandry: no argument for `-g' option\n"},
      {{"/usr/bin/vandry", "-q"}, "", 2, "/usr/bin/vandry: unrecognized option `-q'\n"},
  };
  for (const Case& c : cases) {
    ScanResult r = scan(c.words);
    std::string label = ::testing::PrintToString(c.words);
    EXPECT_EQ(r.options, c.options) << label;
    EXPECT_EQ(r.index, c.index) << label;
    EXPECT_EQ(r.warnings, c.warnings) << label;
  }
}

TEST(OptionScannerTest, SilentWithoutWarningStream) {
  std::vector<std::string> words = {"vandry", "-x", "-d"};
  OptionScanner scanner(words, kOptionList, nullptr);
  EXPECT_FALSE(scanner.next().has_value());
  // Index 3 shows that both -x (unknown) and -d (no argument) were consumed and skipped without a
  // word.
  EXPECT_EQ(scanner.index(), 3u);
}
