#include "driver/run_driver.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/run_log.h"
#include "driver/archiver.h"
#include "driver/config_file.h"
#include "driver/directory_lock.h"
#include "driver/run_settings.h"
#include "packet/packet_run.h"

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

int runDriver(int argc, char* argv[]) {
  // Console write errors are ignored: a reader that goes away must not kill
  // the run halfway through a group. (A child started later has to get the
  // default action back before it runs.)
  std::signal(SIGPIPE, SIG_IGN);
  // Option scanning stops at the first word that is not an option; the
  // archiver child inherits the same setting.
  setenv("_POSIX_OPTION_ORDER", "TRUE", 0);
  const std::vector<std::string> words = buildWordList(argc, argv, std::getenv("VANDRY"));

  RunSettings settings;
  ConfigFile config;
  if (std::optional<std::string> named = findConfigFileOption(words)) {
    settings.configFile = std::move(*named);
    if (config.read(settings.configFile)) RunLog::argumentError("cannot read configuration file");
  } else {
    config.read(settings.configFile);  // the default file is optional
  }
  takeConfigSettings(config, settings);

  RunLog::banner();
  if (takeOptions(words, settings, stderr)) {
    RunLog::usage();
    return 0;
  }
  if (std::optional<std::string> error = validateSettings(settings, config)) {
    RunLog::argumentError(*error);
  }
  if (settings.logFile) RunLog::openLog(*settings.logFile);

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

  // One run per packet directory: a second run waits here, before its
  // archiver and its scan, so it sees the directory as the first one left it.
  DirectoryLock lock;
  if (lock.lock(run.directory, [&run] {
        RunLog::report("waiting for another run in " + run.directory);
      }) == DirectoryLock::Outcome::kRefused) {
    std::fprintf(stderr, "%s: cannot lock %s (%s), going on without the lock\n", words[0].c_str(),
                 run.directory.c_str(), std::strerror(lock.error()));
    std::fflush(stderr);
  }

  runArchiver(settings, run);

  const time_t start = std::time(nullptr);
  scanPacketDirectory(run);
  processGroups(run);
  const time_t end = std::time(nullptr);
  // A clock set back during the run must not show as billions of seconds.
  const uint32_t seconds = end > start ? static_cast<uint32_t>(end - start) : 0;

  const StatisticsLines lines =
      statisticsLines(run.window.readCount(), seconds, run.window.splitMessageCount(),
                      run.window.splitPartCount());
  RunLog::consoleLine("");
  RunLog::report(lines.processed);
  RunLog::report(lines.split);
  return 0;
}
