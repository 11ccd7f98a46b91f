// runArchiver: the pre-step that runs an archiver program, which places new
// packets into the packet directory, before any packet is read.
#ifndef VANDRY_DRIVER_ARCHIVER_H_
#define VANDRY_DRIVER_ARCHIVER_H_

#include "driver/run_settings.h"
#include "packet/packet_run.h"

// Runs the program given by the archiver command and arguments of the
// settings, if any, and waits for it. Returns when processing may go on;
// a failing program ends the process with its status.
void runArchiver(const RunSettings& settings, PacketRun& run);

#endif  // VANDRY_DRIVER_ARCHIVER_H_
