#include "driver/archiver.h"

// No program is started yet: every run goes straight on to the packets.
void runArchiver(const RunSettings&, PacketRun&) {}
