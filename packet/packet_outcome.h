// What becomes of a group's input packets, and how the run says it: a
// packet that changed while it was read or could not be deleted, the garbage
// removed from one, the renaming of a damaged one, a group that failed, and
// the tally and record of every packet's outcome for the report and a check.
#ifndef VANDRY_PACKET_PACKET_OUTCOME_H_
#define VANDRY_PACKET_PACKET_OUTCOME_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "message/region_list.h"
#include "packet/packet_run.h"
#include "packet/run_report.h"

// A packet that changed while it was read stays for the next run: said on
// the console and in the log, and counted as mail left behind.
void reportChanged(PacketRun& run, const std::string& packet);

// An input whose messages are out but that could not be deleted (error is
// the error number): said, and counted as mail left behind.
void reportNotDeleted(PacketRun& run, const std::string& packet, int error);

// The garbage removal's summary line and one line per region.
void reportGarbage(const std::string& packet, const std::string& sender, const RegionList& regions);

// Renames a damaged packet to .bad, or .b00 to .b99 when those exist; never
// replaces a file. When no name is free the packet is deleted: its messages
// are already in the new packets. The outcome goes into record. A check
// only finds the name a run would take: the first that is free and that it
// has not given to another packet already (planned holds those).
void renameDamaged(PacketRun& run, const std::string& packet, PacketRecord& record,
                   std::set<std::string>& planned);

// The size of a file the run did not read whole, for its record.
std::optional<uint64_t> fileSize(const std::string& path);

// Counts a packet's outcome and writes its record: into the report, and in
// a check as the console line that says what a run would do with it.
void account(PacketRun& run, const PacketRecord& record);

// "error processing" with the error's text and "skipping packets from", on
// the console and in the log.
void reportGroupError(const std::string& packet, const std::string& sender, int error);

#endif  // VANDRY_PACKET_PACKET_OUTCOME_H_
