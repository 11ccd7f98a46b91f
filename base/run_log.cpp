#include "base/run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/display_name.h"
#include "base/month_names.h"
#include "base/version.h"

namespace RunLog {
namespace {
std::FILE* logFile = nullptr;
std::FILE* consoleStream = nullptr;  // standard output unless set
bool silent = false;
std::FILE* out() { return consoleStream != nullptr ? consoleStream : stdout; }
bool exitHandlerInstalled = false;
// For the one line that says the log could not be written.
std::string logName;
std::string programName;
bool writeFailureSaid = false;

// A log that silently stops growing looks like a run that did nothing, so
// the first failed write is said where the sysop still sees it; saying it on
// every line would bury the rest of standard error.
void noteWriteFailure(int error) {
  if (writeFailureSaid) return;
  writeFailureSaid = true;
  std::fprintf(stderr, "%s: cannot write log file %s (%s)\n", programName.c_str(),
               displayName(logName).c_str(), std::strerror(error));
  std::fflush(stderr);
}

void closeAtExit() { closeLog(); }

const char* const kUsage =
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
}  // namespace

bool openLog(const std::string& fileName, std::string_view program) {
  if (logFile != nullptr) return true;
  // Never through a link: whoever may write the log's directory could
  // otherwise point the run's lines, names from remote systems among them,
  // into any file the run may write.
  int fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  logFile = fdopen(fd, "a");
  if (logFile == nullptr) {
    ::close(fd);
    return false;
  }
  logName = fileName;
  programName = program;
  writeFailureSaid = false;
  if (!exitHandlerInstalled) {
    std::atexit(closeAtExit);
    exitHandlerInstalled = true;
  }
  return true;
}

bool isLogOpen() { return logFile != nullptr; }

std::string logPrefix(time_t t) {
  // Formatted by hand rather than with strftime's %b, so the month names are
  // English whatever locale the process runs in.
  struct tm local {};
  // A time the platform cannot break down gives a zero date rather than
  // whatever the buffer held.
  if (localtime_r(&t, &local) == nullptr) local = tm{};
  char buf[30];
  std::string_view month = MonthNames[static_cast<size_t>(local.tm_mon) % MonthNames.size()];
  std::snprintf(buf, sizeof buf, "  %02d %.3s %02d:%02d:%02d VNDR ", local.tm_mday, month.data(),
                local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

void beginLogLine() {
  if (logFile == nullptr) return;
  std::string prefix = logPrefix(std::time(nullptr));
  std::fwrite(prefix.data(), 1, prefix.size(), logFile);
}

void writeLog(std::string_view text) {
  if (logFile != nullptr) std::fwrite(text.data(), 1, text.size(), logFile);
}

void endLogLine() {
  if (logFile == nullptr) return;
  std::fputc('\n', logFile);
  if (std::fflush(logFile) != 0 || std::ferror(logFile)) {
    noteWriteFailure(errno);
    std::clearerr(logFile);
  }
}

void closeLog() {
  if (logFile == nullptr) return;
  std::fclose(logFile);
  logFile = nullptr;
}

void setConsoleStream(std::FILE* stream) { consoleStream = stream; }

bool consoleIsTerminal() { return isatty(fileno(out())) == 1; }

void setSilent(bool on) { silent = on; }

void console(std::string_view text) {
  if (!silent) std::fwrite(text.data(), 1, text.size(), out());
}

void consoleLine(std::string_view text) {
  if (silent) return;
  console(text);
  std::fputc('\n', out());
  std::fflush(out());
}

void flushConsole() { std::fflush(out()); }

void checkLine(std::string_view text) {
  std::FILE* f = out();
  std::fputs("  ", f);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fputc('\n', f);
  std::fflush(f);
}

void logLine(std::string_view text) {
  if (!isLogOpen() || silent) return;
  beginLogLine();
  writeLog(text);
  endLogLine();
}

void report(std::string_view text) {
  console("  ");
  consoleLine(text);
  logLine(text);
}

void banner() {
  std::fputs("\nFTS-0001 Vandrelle v" VANDRY_VERSION "\n", stderr);
  std::fflush(stderr);
}

void usage() {
  std::fputs(kUsage, out());
  std::fflush(out());
}

void argumentError(std::string_view message) {
  console("\nArgument error: ");
  consoleLine(message);
  usage();
  std::exit(1);
}

}  // namespace RunLog
