// runArchiver: the pre-step that runs an archiver program, which places new
// packets into the packet directory, before any packet is read.
#ifndef VANDRY_DRIVER_ARCHIVER_H_
#define VANDRY_DRIVER_ARCHIVER_H_

#include "driver/run_settings.h"
#include "packet/packet_run.h"

// Runs the program given by the archiver command and arguments of the
// settings, if any, and waits for it. Packets already in the directory when
// it starts are recorded in the run's present-before set and left for a
// later run. Returns when processing may go on; a program that fails, cannot
// be started or is ended by a signal ends the process after the line
// "Child process <program> returned <status>, no processing", with the
// status a shell would give: the exit status, 128 plus the signal number,
// or -1 (exit status 255) when it could not be started. With a report, the
// program's record goes into it, and when it fails the end record too. When
// the report goes to standard output, the program writes its own output to
// standard error, so that the report stays whole.
void runArchiver(const RunSettings& settings, PacketRun& run);

#endif  // VANDRY_DRIVER_ARCHIVER_H_
