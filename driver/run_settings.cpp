/*
 * Gathers the settings of a run. buildWordList joins the program word, the VANDRY variable's words
 * and the command line's, taking the leading long options out of each part. findConfigFileOption
 * scans those words silently for the configuration file, and takeConfigSettings copies its
 * keywords. takeOptions then scans again, overrides those values and collects the archiver's
 * words. Finally validateSettings checks the result in a fixed order and fills in the archiver
 * command and the sort order.
 */
#include "driver/run_settings.h"

#include <dirent.h>

#include <cerrno>

#include "base/ascii_case.h"
#include "base/display_name.h"
#include "driver/config_file.h"
#include "driver/number_text.h"
#include "driver/option_scanner.h"
#include "driver/word_split.h"

size_t takeLongOptions(std::span<const std::string> words, LongOptions& options) {
  // ASCII letters only, so "--" or "--1" end the long options and stay for the classic scan.
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  size_t taken = 0;
  for (const std::string& word : words) {
    // The first word that fails ends them: a "--check" after "-w5" is not taken here.
    if (word.size() < 3 || word[0] != '-' || word[1] != '-' || !letter(word[2])) break;
    ++taken;
    // The part before '='; with no '=' find gives npos and the whole word is kept.
    const std::string_view name = std::string_view(word).substr(0, word.find('='));
    if (word == "--check") {
      options.check = true;
    } else if (name == "--report") {
      // Needs at least one byte after '=': "--report=r.jsonl" has a name of size 8 and yields
      // "r.jsonl", while "--report" and "--report=" both warn. A later --report overwrites an
      // earlier one.
      if (word.size() > name.size() + 1) {
        options.reportFile = word.substr(name.size() + 1);
      } else {
        options.warnings.push_back("no argument for `--report' option");
      }
    } else {
      // Shown as names are: the word may hold any byte.
      options.warnings.push_back("unrecognized option `" + displayName(word) + "'");
    }
  }
  // Unrecognized words count too, so the caller drops them from the word list along with the taken
  // ones.
  return taken;
}

std::vector<std::string> buildWordList(int argc, char* const argv[], const char* vandryVariable,
                                       LongOptions* longOptions) {
  std::vector<std::string> words;
  // A program started without any argument vector still needs a name for
  // the option warnings.
  words.emplace_back(argc > 0 && argv[0] != nullptr ? argv[0] : "vandry");
  const auto append = [&](std::vector<std::string> part) {
    // Each part's long options are taken at that part's own start, so the command line may open
    // with them after the variable's classic options. Being appended last, its --report wins.
    size_t skip = longOptions != nullptr ? takeLongOptions(part, *longOptions) : 0;
    for (size_t i = skip; i < part.size(); ++i) words.push_back(std::move(part[i]));
  };
  if (vandryVariable != nullptr && *vandryVariable != '\0') append(splitWords(vandryVariable));
  std::vector<std::string> own;
  for (int i = 1; i < argc; ++i) own.emplace_back(argv[i]);
  append(std::move(own));
  return words;
}

std::optional<std::string> findConfigFileOption(std::span<const std::string> words) {
  std::optional<std::string> file;
  OptionScanner scanner(words, kOptionList, nullptr);
  while (auto option = scanner.next()) {
    // Words after -e belong to the archiver, so a -c among them is never read.
    if (option->letter == 'e') break;
    if (option->letter == 'c') file = std::move(option->argument);
  }
  return file;
}

void takeConfigSettings(const ConfigFile& config, RunSettings& settings) {
  config.getNumber("MESSAGEWINDOWSIZE", settings.windowSize);
  config.getNumber("SPLITMESSAGES", settings.splitSize);
  config.getNumber("SPLITPACKETS", settings.packetLimit);
  std::string text;
  if (config.getText("SORTMESSAGESBY", text)) settings.sortSpecifier = text;
  // The keyword alone turns garbage removal on, whatever its value.
  if (config.getNumber("REMOVEGARBAGE", settings.garbageLimit)) settings.removeGarbage = true;
  // A keyword with an empty value still sets logFile, to "", which the driver treats as no log.
  if (config.getText("LOGFILE", text)) settings.logFile = text;
  config.getText("PACKETDIRECTORY", settings.packetDirectory);
  if (config.getText("DEFAULTARCHIVER", text)) settings.archiverSelector = text;
  config.getNumber("LOCKWAIT", settings.lockWait);
  if (config.getText("REPORTFILE", text)) settings.reportFile = text;
}

bool takeOptions(std::span<const std::string> words, RunSettings& settings, std::FILE* warnings) {
  OptionScanner scanner(words, kOptionList, warnings);
  while (auto option = scanner.next()) {
    std::string& argument = option->argument;
    switch (option->letter) {
      case 'w': readNumber(argument, settings.windowSize); break;
      case 's': readNumber(argument, settings.splitSize); break;
      case 'p': readNumber(argument, settings.packetLimit); break;
      case 'o': settings.sortSpecifier = std::move(argument); break;
      // Garbage removal is turned on even when the number cannot be read; "-gx" keeps the
      // configured limit.
      case 'g':
        settings.removeGarbage = true;
        readNumber(argument, settings.garbageLimit);
        break;
      case 'l': settings.logFile = std::move(argument); break;
      case 'd': settings.packetDirectory = std::move(argument); break;
      // Returns before the archiver arguments are taken; the caller prints the usage text instead
      // of validating.
      case 'h': return true;
      case 'e':
        settings.archiverSelector = std::move(argument);
        // Whatever follows belongs to the archiver, options or not.
        settings.archiverArguments.assign(words.begin() + static_cast<long>(scanner.index()),
                                          words.end());
        return false;
      default: break;  // -c was taken in the first pass; -a is accepted and ignored
    }
  }
  // index() is the first word that is no option: past a "--" that ended the scan, but not past a
  // lone "-".
  settings.archiverArguments.assign(words.begin() + static_cast<long>(scanner.index()),
                                    words.end());
  return false;
}

std::optional<std::string> validateSettings(RunSettings& settings, const ConfigFile& config) {
  if (settings.archiverSelector) {
    std::string command;
    if (!config.getEntry("ARCHIVER", *settings.archiverSelector, command)) {
      return "no matching Archiver entry for selected archiver found";
    }
    settings.archiverCommand = std::move(command);
  }
  // Checked after the archiver, so "-ezip -w0" reports the archiver.
  if (settings.windowSize == 0) return "invalid window size";
  // 0 turns splitting off; only 1 to 7999 are refused.
  if (settings.splitSize >= 1 && settings.splitSize < 8000) {
    return "invalid split length (must be >= 8000)";
  }
  std::string& directory = settings.packetDirectory;
  // A lone "/" is the root directory; taking its separator away would leave
  // no directory at all.
  if (!directory.empty() && directory != "/" &&
      (directory.back() == '/' || directory.back() == '\\')) {
    // One separator only: "in//" becomes "in/", and "//" becomes "/".
    directory.pop_back();
  }
  // A NUL in a name from the configuration file would make the directory
  // tested here differ from the one whose packets are named later.
  DIR* dir = nullptr;
  if (directory.empty()) {
    // errno is set by hand so that the caller's strerror can say why.
    errno = ENOENT;
  } else if (directory.find('\0') != std::string::npos) {
    errno = EINVAL;
  } else {
    // Fails for a missing path and for a plain file alike.
    dir = opendir(directory.c_str());
  }
  if (dir == nullptr) return "invalid path";
  closedir(dir);
  if (settings.packetLimit == 0) return "invalid packet_limit";
  if (settings.sortSpecifier) {
    // ASCII case is ignored, so "TIME" gives 2. Any other text, even "subj" or "time " with a
    // trailing space, is refused.
    if (equalsIgnoringAsciiCase(*settings.sortSpecifier, "subject")) {
      settings.sortOrder = 1;
    } else if (equalsIgnoringAsciiCase(*settings.sortSpecifier, "time")) {
      settings.sortOrder = 2;
    } else {
      return "invalid sort specifier (use 'subject' or 'time')";
    }
  }
  return std::nullopt;
}
