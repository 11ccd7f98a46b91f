// The account of a run: what became of each packet and each group, in one
// vocabulary for the run report (JSON Lines, one record per event) and for
// the console lines of a check, which says what a run would do.
//
// RunReport writes the records: start, archiver, packet, group, end. Each
// record carries the schema version, the run's id, the local time and the
// event. The report holds a few lines per packet and per group, never one
// per message, so that it costs next to nothing beside the run.
#ifndef VANDRY_PACKET_RUN_REPORT_H_
#define VANDRY_PACKET_RUN_REPORT_H_

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/report_file.h"
#include "message/region_list.h"
#include "packet/packet_header.h"

class JsonWriter;

// What became of one packet.
struct PacketRecord {
  enum class Outcome { kDeleted, kRenamed, kKept, kUnreadable };

  std::string path;
  std::optional<uint64_t> bytes;       // none when it could not be looked at
  std::optional<PacketHeader> header;  // none when it was not read
  uint32_t group = 0;                  // 0: in no group (unreadable at the scan)
  uint32_t messages = 0;               // packed messages read from it
  RegionList regions;
  Outcome outcome = Outcome::kKept;
  std::string renamedTo;  // kRenamed
  std::string reason;     // kKept: kKeptGroupFailed, kKeptChanged or kKeptNotDeleted
  std::string error;      // kKept (the cause) and kUnreadable: the console's text
};

inline constexpr const char* kKeptGroupFailed = "group failed";
inline constexpr const char* kKeptChanged = "changed while read";
inline constexpr const char* kKeptNotDeleted = "cannot delete";

// One new packet: its path (empty in a check), messages and bytes.
struct OutputRecord {
  std::string path;
  uint32_t messages = 0;
  uint64_t bytes = 0;
};

struct GroupRecord {
  uint32_t number = 0;
  std::string from;
  bool password = false;
  uint32_t packets = 0;
  uint32_t messagesIn = 0;
  uint32_t messagesOut = 0;
  uint32_t joined = 0;
  uint32_t split = 0;
  uint32_t parts = 0;
  std::vector<OutputRecord> outputs;
  bool failed = false;
  std::string error;  // when failed: the console's text of the error code
};

struct StartRecord {
  std::string program;
  std::string version;
  std::string directory;
  bool check = false;
  uint32_t window = 0;
  uint32_t split = 0;
  uint32_t packets = 0;
  std::string sort;                    // "arrival", "subject" or "time"
  std::optional<uint32_t> garbage;     // the limit, when garbage is removed
  std::optional<std::string> archiver;  // the entry's name
};

struct ArchiverRecord {
  std::vector<std::string> words;  // the program and its words
  std::optional<int> status;       // its exit status, or
  std::optional<int> signal;       // the signal that ended it
  double seconds = 0;
};

// What the run did, counted for the end of its report and for the status of
// a check.
struct RunTally {
  uint32_t groups = 0;
  uint32_t failedGroups = 0;
  uint32_t packets = 0;
  uint32_t unreadable = 0;
  uint32_t renamed = 0;
  uint32_t outputs = 0;
  // Packets that held anything a run removes or mends, that a run renames,
  // or whose group fails.
  uint32_t faulty = 0;
  // Packets that could not be read, or changed while they were read: what
  // a check says of them is incomplete.
  uint32_t unseen = 0;
};

struct EndRecord {
  int status = 0;
  uint32_t messages = 0;
  uint32_t seconds = 0;
  RunTally tally;
};

class RunReport {
 public:
  // The run's id is made from start and pid. A check writes its outputs
  // without paths.
  RunReport(ReportFile& file, time_t start, pid_t pid, bool check);

  void start(const StartRecord& record);
  void archiver(const ArchiverRecord& record);
  void packet(const PacketRecord& record);
  void group(const GroupRecord& record);
  // Writes the last record and syncs the report file.
  void end(const EndRecord& record);

  // The record lines themselves, for the tests.
  std::string packetLine(const PacketRecord& record, time_t now) const;
  std::string groupLine(const GroupRecord& record, time_t now) const;

  const std::string& runId() const { return runId_; }

 private:
  // The members every record begins with.
  void begin(JsonWriter& json, const char* event, time_t now) const;
  void write(const std::string& line);

  ReportFile& file_;
  std::string runId_;
  // The time text of the last second a record was written in: breaking a
  // time down costs more than the rest of a record.
  mutable time_t timeCached_ = -1;
  mutable std::string timeText_;
  bool check_;
  bool writeFailed_ = false;
};

// Local time in RFC 3339 form with its offset, to the second:
// "2025-04-05T10:03:42+02:00".
std::string rfc3339Time(time_t t);

// The console lines of a check, one per packet and one per group.
std::string checkPacketLine(const PacketRecord& record);
std::string checkGroupLine(const GroupRecord& record);

#endif  // VANDRY_PACKET_RUN_REPORT_H_
