// runDriver: the program's start-up and run sequence: settings from all
// sources, validation, log, archiver pre-step, the packet run and the closing
// statistics.
#ifndef VANDRY_DRIVER_RUN_DRIVER_H_
#define VANDRY_DRIVER_RUN_DRIVER_H_

#include <cstdint>
#include <functional>
#include <string>

struct PacketRun;

// Runs the program on its argument vector and returns its exit status;
// setting errors end the process with status 1. prepareRun, when given, is
// called with the run's context once it is set up, before the lock is taken:
// tests use it to set the run's hooks, so that they can act at an exact
// point of a whole run, privileges dropped and all.
int runDriver(int argc, char* argv[], const std::function<void(PacketRun&)>& prepareRun = {});

// The two statistics lines without indentation: messages processed (with the
// rate when the run took any seconds), then messages split.
struct StatisticsLines {
  std::string processed;
  std::string split;
};
struct RunTally;
// The exit status of a check: 75 when a packet could not be read or changed
// while it was read, 65 (EX_DATAERR) when a packet holds anything a run
// removes or mends, would be renamed or makes its group fail, else 0.
int checkStatus(const RunTally& tally);

StatisticsLines statisticsLines(uint32_t readCount, uint32_t seconds, uint32_t splitMessages,
                                uint32_t splitParts);

#endif  // VANDRY_DRIVER_RUN_DRIVER_H_
