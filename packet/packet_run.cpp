#include "packet/packet_run.h"

void notePresentPackets(PacketRun&) {}
void scanPacketDirectory(PacketRun&) {}
void processGroups(PacketRun&) {}
