// PacketRun: the context of one run (the packet groups found, the packets
// present before the archiver ran, the directory, the limits and the message
// window), and processGroups, the loop that turns every group's packets into
// new ones.
#ifndef VANDRY_PACKET_PACKET_RUN_H_
#define VANDRY_PACKET_PACKET_RUN_H_

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/text_hash_table.h"
#include "packet/message_window.h"
#include "packet/run_report.h"
#include "packet/taken_seconds.h"

// The packets of one sender and password, in name order: their names within
// the run's directory, kept short so that a directory of many thousand
// packets costs little memory while the run goes through it.
struct PacketGroup {
  std::vector<std::string> names;
};

using PacketGroupTable = TextHashTable<PacketGroup>;

struct PacketRun {
  PacketGroupTable groupTable{5};
  TextHashTable<NoValue> presentBefore{5};
  std::string directory = ".";
  uint32_t garbageLimit = 0;
  uint32_t packetLimit = 1000;
  MessageWindow window{1000, 200};
  // The final packet names the run has taken, so that no group tests them again.
  TakenSeconds finalSeconds;
  // How often the run left mail behind for a later run: groups that failed,
  // packets that could not be read or changed while they were read, inputs
  // that could not be deleted. A run with any ends with a status that says so.
  uint32_t leftBehind = 0;
  // Called once per group after its new packets have their final names and
  // before its inputs are deleted or renamed: the moment a mailer's rename
  // could slip in. Tests use it to play that mailer; empty in the program.
  std::function<void()> beforeInputsTouched;
  // A check goes through every step of the run with a writer that only
  // counts: it creates, renames and deletes nothing, and its console lines
  // say what a run would do.
  bool check = false;
  // Where the records of packets and groups go; none without a report.
  RunReport* report = nullptr;
  RunTally tally;
  // The packets the scan found but could not read, with the error number,
  // in the order of the scan.
  std::vector<std::pair<std::string, int>> unreadable;

  // The path of a packet of a group, from its name within the directory.
  std::string packetPath(const std::string& name) const { return directory + "/" + name; }
};

// Records every packet-named file now in the directory, so that the scan
// leaves them for a later run.
void notePresentPackets(PacketRun& run);

// The temporary packets that an interrupted run left in the directory:
// regular files named as new packets are until they get their final names,
// eight digits and ".pk$" (no other name is a run's own). Their names within
// the directory, in the order the system lists them.
std::vector<std::string> findLeftoverPackets(const PacketRun& run);

// Removes what findLeftoverPackets finds and returns how many went. Only for
// a run that holds the directory's lock: another run's are not leftovers.
uint32_t removeLeftoverPackets(const PacketRun& run);

// Finds the packet files of the directory and groups them by group key.
void scanPacketDirectory(PacketRun& run);

// Processes every group: reads its packets, writes new ones, then deletes (or
// renames, when they held too much garbage) the inputs. Reports everything on
// the console and in the log, and each packet and group in the report. In a
// check, only counts and says what a run would do.
void processGroups(PacketRun& run);

#endif  // VANDRY_PACKET_PACKET_RUN_H_
