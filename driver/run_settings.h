// RunSettings: the settings of one run after defaults, configuration file,
// VANDRY variable and command line, each overriding the one before, and the
// steps that gather and check them.
#ifndef VANDRY_DRIVER_RUN_SETTINGS_H_
#define VANDRY_DRIVER_RUN_SETTINGS_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

class ConfigFile;

struct RunSettings {
  std::string configFile = "vandry.cfg";
  uint32_t windowSize = 1000;
  uint32_t splitSize = 0;  // 0: no splitting or joining
  uint32_t packetLimit = 1000;
  std::optional<std::string> sortSpecifier;  // checked and turned into sortOrder
  int sortOrder = 0;                         // 0 arrival, 1 subject and time, 2 time
  bool removeGarbage = false;
  uint32_t garbageLimit = 0;
  std::optional<std::string> logFile;
  std::string packetDirectory = ".";
  std::optional<std::string> archiverSelector;
  std::optional<std::string> archiverCommand;
  std::vector<std::string> archiverArguments;
  // How long a run waits for another run on the same directory before it
  // gives up, in seconds; 0 waits for as long as it takes. Only the
  // configuration file sets it: cron would otherwise pile up a waiting
  // process every few minutes behind a run that never ends.
  uint32_t lockWait = 3600;
  std::optional<std::string> reportFile;  // "-": standard output
  bool check = false;
};

// The leading long options of the VANDRY variable and of the command line:
// words that begin with "--" and a letter, taken before the classic options
// are scanned.
struct LongOptions {
  std::optional<std::string> reportFile;
  bool check = false;
  // The warnings for words that are no long option of this program, as the
  // option scanner words its own (without the program word).
  std::vector<std::string> warnings;
};

// The option letters; those followed by ':' take an argument.
inline constexpr const char* kOptionList = "c:w:s:p:o:g:l:d:e:ha:";

// The program name, the words of the VANDRY variable (when set and not
// empty), then the command line's own words. With longOptions, the leading
// long options of the variable's words and of the command line's are taken
// out into it (the command line's last, so that they win).
std::vector<std::string> buildWordList(int argc, char* const argv[], const char* vandryVariable,
                                       LongOptions* longOptions = nullptr);

// Takes the long options at the start of words into options; returns how
// many words they were. The first word that does not begin with "--" and a
// letter ends them.
size_t takeLongOptions(std::span<const std::string> words, LongOptions& options);

// The silent first pass: the argument of the last -c, stopping also at the
// first -e, whose words belong to the archiver.
std::optional<std::string> findConfigFileOption(std::span<const std::string> words);

// Takes the settings the configuration file gives, keyword by keyword.
void takeConfigSettings(const ConfigFile& config, RunSettings& settings);

// The second pass, warnings to `warnings`. The words after the options (or
// after the argument of -e) become the archiver arguments. Returns true when
// -h asked for the usage text; scanning stops there.
bool takeOptions(std::span<const std::string> words, RunSettings& settings, std::FILE* warnings);

// Checks the settings in their fixed order and completes them (archiver
// command, directory without trailing separator, sort order). Returns the
// argument error of the first failing check, or nothing. For "invalid path"
// errno tells why the directory could not be opened.
std::optional<std::string> validateSettings(RunSettings& settings, const ConfigFile& config);

#endif  // VANDRY_DRIVER_RUN_SETTINGS_H_
