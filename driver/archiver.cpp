#include "driver/archiver.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/display_name.h"
#include "base/run_log.h"
#include "driver/word_split.h"

extern char** environ;

namespace {

// Resets the spawn attributes on every way out of runChild.
class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // The child gets SIGPIPE at its default action, so a program writing into
  // a pipe whose reader went away ends as it would when started from a
  // shell; vandry itself ignores SIGPIPE. The mask is cleared as well. Other
  // dispositions are left as vandry inherited them (a handler is reset by
  // exec anyway, and an ignored SIGHUP under nohup must stay ignored).
  bool prepare() {
    if (!ok_) return false;
    sigset_t defaults;
    sigset_t mask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&mask);
    return posix_spawnattr_setsigdefault(&attr_, &defaults) == 0 &&
           posix_spawnattr_setsigmask(&attr_, &mask) == 0 &&
           posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
  }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

// The argument vector of the child: the words of the ARCHIVER command, then
// the words left after the options. Empty when nothing is to run.
std::vector<std::string> archiverVector(const RunSettings& settings) {
  std::vector<std::string> argv;
  if (settings.archiverCommand) argv = splitWords(*settings.archiverCommand);
  argv.insert(argv.end(), settings.archiverArguments.begin(), settings.archiverArguments.end());
  return argv;
}

// Starts argv[0], found along PATH, with argv as it stands (no shell), and
// waits for it; returns the status as runArchiver reports it, and sets
// signal when a signal ended the program.
int runChild(const std::vector<std::string>& argv, bool outputToError, int& signal) {
  if (argv.empty()) return -1;
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const std::string& word : argv) pointers.push_back(const_cast<char*>(word.c_str()));
  pointers.push_back(nullptr);

  SpawnAttributes attributes;
  if (!attributes.prepare()) return -1;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  struct ActionsGuard {
    posix_spawn_file_actions_t* a;
    ~ActionsGuard() { posix_spawn_file_actions_destroy(a); }
  } guard{&actions};
  if (outputToError && posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO) != 0)
    return -1;
  // Whatever vandry has written so far comes before the child's own output.
  std::fflush(nullptr);
  pid_t pid;
  // posix_spawnp reports a program that cannot be found or executed as its
  // own error, so that case never looks like a status the program returned.
  if (posix_spawnp(&pid, pointers[0], &actions, attributes.get(), pointers.data(), environ) != 0) {
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    signal = WTERMSIG(status);
    return 128 + signal;
  }
  return -1;
}

}  // namespace

void runArchiver(const RunSettings& settings, PacketRun& run) {
  const std::vector<std::string> argv = archiverVector(settings);
  if (argv.empty()) return;
  // Taken as late as possible: whatever arrives before the child starts is
  // not the child's, and waits for the next run.
  notePresentPackets(run);
  const auto started = std::chrono::steady_clock::now();
  int signal = 0;
  const bool reportOnOutput = settings.reportFile && *settings.reportFile == "-";
  const int status = runChild(argv, reportOnOutput, signal);
  if (run.report != nullptr) {
    ArchiverRecord record;
    record.words = argv;
    if (signal != 0) record.signal = signal;
    else record.status = status;
    record.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.report->archiver(record);
  }
  if (status == 0) return;

  const std::string line =
      "Child process " + displayName(argv[0]) + " returned " + std::to_string(status) + ", no processing";
  RunLog::consoleLine(line);
  RunLog::logLine(line);
  // exit(-1) gives 255 to the parent; a status of 0 is never a failure here,
  // since only a nonzero status gets this far.
  const int exitStatus = status < 0 ? 255 : status;
  if (run.report != nullptr) {
    EndRecord end;
    end.status = exitStatus;
    run.report->end(end);
  }
  std::exit(exitStatus);
}
