#include "driver/run_driver.h"

#include <sysexits.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "base/display_name.h"
#include "base/run_log.h"
#include "base/version.h"
#include "driver/archiver.h"
#include "driver/config_file.h"
#include "driver/directory_lock.h"
#include "driver/directory_owner.h"
#include "driver/run_settings.h"
#include "base/report_file.h"
#include "packet/packet_run.h"
#include "packet/run_report.h"

StatisticsLines statisticsLines(uint32_t readCount, uint32_t seconds, uint32_t splitMessages,
                                uint32_t splitParts) {
  StatisticsLines lines;
  lines.processed = std::to_string(readCount) + " messages were processed in " +
                    std::to_string(seconds) + " seconds.";
  if (seconds != 0) lines.processed += " (" + std::to_string(readCount / seconds) + "/sec)";
  lines.split = std::to_string(splitMessages) + " messages were split into " +
                std::to_string(splitParts) + " parts.";
  return lines;
}

namespace {

// One line on standard error, before the banner or among the option
// warnings: the program word, ": " and the text.
void warn(const std::string& program, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), text.c_str());
  std::fflush(stderr);
}

StartRecord startRecord(const RunSettings& settings) {
  static const char* const kSortNames[] = {"arrival", "subject", "time"};
  StartRecord record;
  record.program = "vandry";
  record.version = VANDRY_VERSION;
  record.directory = settings.packetDirectory;
  record.check = settings.check;
  record.window = settings.windowSize;
  record.split = settings.splitSize;
  record.packets = settings.packetLimit;
  record.sort = kSortNames[settings.sortOrder >= 0 && settings.sortOrder <= 2 ? settings.sortOrder : 0];
  if (settings.removeGarbage) record.garbage = settings.garbageLimit;
  record.archiver = settings.archiverSelector;
  return record;
}

}  // namespace

int checkStatus(const RunTally& tally) {
  // A packet the check could not see makes what it says incomplete; that
  // weighs more than a fault it did see.
  if (tally.unseen > 0) return EX_TEMPFAIL;
  if (tally.faulty > 0) return EX_DATAERR;
  return 0;
}

int runDriver(int argc, char* argv[], const std::function<void(PacketRun&)>& prepareRun) {
  // The two long options every tool of the field answers, taken only as the
  // first word: --version touches nothing at all, and --help is -h.
  std::vector<char*> arguments(argv, argv + argc);
  std::string helpWord = "-h";
  if (argc > 1 && std::string_view(argv[1]) == "--version") {
    std::fputs("vandry " VANDRY_VERSION "\n", stdout);
    std::fflush(stdout);
    return 0;
  }
  if (argc > 1 && std::string_view(argv[1]) == "--help") arguments[1] = helpWord.data();

  // Console write errors are ignored: a reader that goes away must not kill
  // the run halfway through a group. (A child started later has to get the
  // default action back before it runs.)
  std::signal(SIGPIPE, SIG_IGN);
  // Option scanning stops at the first word that is not an option; the
  // archiver child inherits the same setting.
  setenv("_POSIX_OPTION_ORDER", "TRUE", 0);
  LongOptions longOptions;
  const std::vector<std::string> words =
      buildWordList(argc, arguments.data(), std::getenv("VANDRY"), &longOptions);
  const std::string& program = words[0];
  // Standard output belongs to the report then; every console line, the
  // usage text and an argument error included, goes to standard error.
  if (longOptions.reportFile && *longOptions.reportFile == "-") RunLog::setConsoleStream(stderr);

  RunSettings settings;
  ConfigFile config;
  if (std::optional<std::string> named = findConfigFileOption(words)) {
    settings.configFile = std::move(*named);
    if (config.read(settings.configFile)) {
      warn(program, displayName(settings.configFile) + ": " + std::strerror(config.error()));
      RunLog::argumentError("cannot read configuration file");
    }
  } else {
    config.read(settings.configFile);  // the default file is optional
  }
  takeConfigSettings(config, settings);
  if (longOptions.reportFile) settings.reportFile = longOptions.reportFile;
  settings.check = longOptions.check;

  RunLog::banner();
  // The reading rule stays (every line ends in CR LF), but a file written
  // with a Unix editor would otherwise be ignored without a word.
  if (config.hasBareLineFeed()) {
    warn(program, displayName(settings.configFile) + ": lines that end in LF without CR are not read");
  }
  for (const std::string& warning : longOptions.warnings) warn(program, warning);
  if (takeOptions(words, settings, stderr)) {
    RunLog::usage();
    return 0;
  }
  const std::string directoryAsGiven = settings.packetDirectory;
  if (std::optional<std::string> error = validateSettings(settings, config)) {
    if (*error == "invalid path") {
      warn(program, displayName(directoryAsGiven) + ": " + std::strerror(errno));
    }
    RunLog::argumentError(*error);
  }
  // Before the log, the report, the archiver or anything in the directory:
  // from here on a root run is the mail system's user, and everything it
  // makes is theirs.
  if (std::optional<std::string> failure = becomeDirectoryOwner(settings.packetDirectory)) {
    warn(program, *failure + ", nothing done");
    return EX_TEMPFAIL;
  }
  // An empty name (LOGFILE alone, -l "") means no log, which lets the
  // command line turn off a log that the configuration file names. A check
  // writes nothing to the log: it changes nothing worth a line.
  if (!settings.check && settings.logFile && !settings.logFile->empty() &&
      !RunLog::openLog(*settings.logFile, program)) {
    warn(program, "cannot open log file " + displayName(*settings.logFile) + " (" +
                      std::strerror(errno) + "), going on without the log");
  }
  ReportFile reportFile;
  // As with the log, an empty name (REPORTFILE alone) means no report.
  if (settings.reportFile && !settings.reportFile->empty()) {
    if (*settings.reportFile == "-") {
      RunLog::setConsoleStream(stderr);
      reportFile.useStandardOutput();
    } else if (!reportFile.open(*settings.reportFile)) {
      warn(program, "cannot open report file " + displayName(*settings.reportFile) + " (" +
                        std::strerror(errno) + "), going on without the report");
    }
  }
  const time_t runStart = std::time(nullptr);
  RunReport report(reportFile, runStart, getpid(), settings.check);

  PacketRun run;
  run.directory = settings.packetDirectory;
  run.garbageLimit = settings.garbageLimit;
  run.packetLimit = settings.packetLimit;
  run.window = MessageWindow(1000, 200);
  run.window.setWindowSize(settings.windowSize);
  run.window.setSplitSize(settings.splitSize);
  run.window.setSortOrder(settings.sortOrder);
  run.window.setRemoveGarbage(settings.removeGarbage);
  run.window.reset(100);
  run.check = settings.check;
  if (reportFile.isOpen()) run.report = &report;
  if (prepareRun) prepareRun(run);

  // One run per packet directory: a second run waits here, before its
  // archiver and its scan, so it sees the directory as the first one left it.
  // A wait has an end, so that a run that hangs does not gather every later
  // one behind it. A check takes the lock shared: it waits for a run, not
  // for another check, and a user who may not open the lock file checks
  // without it.
  DirectoryLock lock;
  const DirectoryLock::Outcome locked =
      lock.lock(run.directory,
                settings.check ? DirectoryLock::Mode::kShared : DirectoryLock::Mode::kExclusive,
                settings.lockWait, [&run] {
        RunLog::report("waiting for another run in " + displayName(run.directory));
      });
  if (locked == DirectoryLock::Outcome::kRefused) {
    warn(program, "cannot lock " + displayName(run.directory) + " (" +
                      std::strerror(lock.error()) + "), going on without the lock");
  } else if (locked == DirectoryLock::Outcome::kGaveUp) {
    const std::string text = "gave up waiting for another run in " + displayName(run.directory);
    warn(program, text);
    RunLog::logLine(text);
    return EX_TEMPFAIL;
  }

  if (run.report != nullptr) run.report->start(startRecord(settings));
  // A check runs no archiver: it only reads what is there.
  if (!settings.check) runArchiver(settings, run);

  const time_t start = std::time(nullptr);
  // The temporary packets of a run that was killed are copies of mail still
  // in its inputs. Only a run that holds the lock may tell them from the
  // packets another run is writing; a check only counts them.
  if (locked != DirectoryLock::Outcome::kRefused) {
    if (settings.check) {
      if (const size_t leftover = findLeftoverPackets(run).size(); leftover > 0)
        RunLog::checkLine("  leftover temporary packets of an interrupted run: " +
                          std::to_string(leftover) + ", a run would remove them");
    } else if (const uint32_t removed = removeLeftoverPackets(run); removed > 0) {
      RunLog::report("leftover temporary packets of an interrupted run removed: " +
                     std::to_string(removed));
    }
  }
  // The check's own lines say what the run's would have said.
  RunLog::setSilent(settings.check);
  scanPacketDirectory(run);
  processGroups(run);
  RunLog::setSilent(false);
  const time_t end = std::time(nullptr);
  // A clock set back during the run must not show as billions of seconds.
  const uint32_t seconds = end > start ? static_cast<uint32_t>(end - start) : 0;

  const StatisticsLines lines =
      statisticsLines(run.window.readCount(), seconds, run.window.splitMessageCount(),
                      run.window.splitPartCount());
  RunLog::consoleLine("");
  RunLog::report(lines.processed);
  RunLog::report(lines.split);
  // Mail that stayed behind is taken up by a later run: a temporary
  // failure, which a script must be able to tell from a clean run.
  int status = run.leftBehind > 0 ? EX_TEMPFAIL : 0;
  if (settings.check) status = checkStatus(run.tally);
  if (run.report != nullptr) {
    EndRecord record;
    record.status = status;
    record.messages = run.window.readCount();
    record.seconds = seconds;
    record.tally = run.tally;
    run.report->end(record);
  }
  return status;
}
