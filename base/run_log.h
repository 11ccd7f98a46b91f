// RunLog: the program's one place for text output. Console lines go to
// standard output (the banner to standard error); events can also go to a log
// file that is only ever appended to, each line stamped "  %d %b %T VNDR ".
//
// There is one log per process: once opened it is closed by an exit handler
// at whatever end the program takes.
#ifndef VANDRY_BASE_RUN_LOG_H_
#define VANDRY_BASE_RUN_LOG_H_

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace RunLog {

// Opens the log for appending, creating it with mode 0600; a symbolic link
// at its name is not followed. Failure is silent and leaves the log closed.
// The first line that cannot be written (a full disk) is said once on
// standard error as "<program>: cannot write log file <name> (<reason>)";
// the run goes on, and later lines are still tried.
bool openLog(const std::string& fileName, std::string_view program = "vandry");
bool isLogOpen();
// Writes the time-stamped prefix; the caller writes its text and ends the line.
void beginLogLine();
void writeLog(std::string_view text);
// Ends a log line and flushes it to the file.
void endLogLine();
void closeLog();

// "  dd Mon HH:MM:SS VNDR " for the local time of t, English month names.
std::string logPrefix(time_t t);

// Standard output, or the stream given here (standard error when the
// report goes to standard output); an end of line flushes.
void setConsoleStream(std::FILE* stream);
bool consoleIsTerminal();
void console(std::string_view text);
void consoleLine(std::string_view text);
void flushConsole();

// The usual event: "  " + text on the console, prefix + text in the log.
void report(std::string_view text);
// prefix + text + end of line, when the log is open.
void logLine(std::string_view text);

// While silent, console and log lines are dropped: a check goes through the
// run's own steps, whose lines would tell of changes it does not make, and
// says what it found with checkLine instead.
void setSilent(bool silent);
// "  " + text on the console, silent or not; never in the log.
void checkLine(std::string_view text);

void banner();
void usage();
[[noreturn]] void argumentError(std::string_view message);

}  // namespace RunLog

#endif  // VANDRY_BASE_RUN_LOG_H_
