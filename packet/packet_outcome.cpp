/*
 * These functions carry out and report what becomes of input packets. They write console and log
 * lines through RunLog, add to the run's leftBehind count, and pick a free .bad name for a damaged
 * packet, or only plan one in a check. The account function is the one place where each packet's
 * outcome enters the tally, the report and a check's line.
 */
#include "packet/packet_outcome.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/display_name.h"
#include "base/file_system.h"
#include "base/run_log.h"
#include "message/message_error.h"

namespace {

// ".bad" and then ".b00" to ".b99".
constexpr int kRenameAttempts = 101;

}  // namespace

void reportChanged(PacketRun& run, const std::string& packet) {
  RunLog::report(displayName(packet) + " changed while it was read, kept for the next run");
  ++run.leftBehind;
}

void reportNotDeleted(PacketRun& run, const std::string& packet, int error) {
  RunLog::report("cannot delete " + displayName(packet) + ": " + std::strerror(error));
  ++run.leftBehind;
}

// Region lines are indented four spaces on the console and two in the log.
void reportGarbage(const std::string& packet, const std::string& sender, const RegionList& regions) {
  std::string summary = "removed " + std::to_string(removedTotal(regions)) + " bytes garbage in " +
                        displayName(packet) + " from " + sender;
  RunLog::report(summary);
  for (const Region& r : regions) {
    std::string line = regionLine(r);
    RunLog::consoleLine("    " + line);
    RunLog::logLine("  " + line);
  }
}

void renameDamaged(PacketRun& run, const std::string& packet, PacketRecord& record,
                   std::set<std::string>& planned) {
  // The last four characters are dropped, so "in.pkt" gives the base "in" and the first target
  // "in.bad".
  std::string base = packet.substr(0, packet.size() - 4);
  std::string target = base + ".bad";
  bool renamed = false;
  // k = 0 tries ".bad", k = 1 tries ".b00", and k = 100 tries ".b99".
  for (int k = 0; k < kRenameAttempts; ++k) {
    if (k > 0) {
      char ext[8];
      std::snprintf(ext, sizeof ext, ".b%02d", k - 1);
      target = base + ext;
    }
    if (run.check) {
      struct stat st;
      // A name counts as free only when lstat fails with ENOENT. Any other error, or a dangling
      // link (lstat does not follow it), counts as taken.
      if (!planned.contains(target) && lstat(target.c_str(), &st) != 0 && errno == ENOENT) {
        planned.insert(target);
        renamed = true;
        break;
      }
    } else if (renameNoReplace(packet, target)) {
      renamed = true;
      break;
    }
  }
  if (renamed) {
    record.outcome = PacketRecord::Outcome::kRenamed;
    record.renamedTo = target;
  } else {
    // In a check the record says deleted, but nothing is unlinked.
    record.outcome = PacketRecord::Outcome::kDeleted;
  }
  // A check writes no lines here; account later prints its check line from the record.
  if (run.check) return;
  RunLog::consoleLine("");
  if (renamed) {
    RunLog::report("renamed " + displayName(packet) + " to " + displayName(target));
  } else {
    std::string line = "  can't rename " + displayName(packet) + ", trying to delete it";
    RunLog::consoleLine(line);
    RunLog::logLine(line);
    if (unlink(packet.c_str()) != 0) {
      // errno is saved first, because reportNotDeleted's logging calls may change it.
      const int error = errno;
      reportNotDeleted(run, packet, error);
      // The deleted outcome set above is overwritten: the file is still there.
      record.outcome = PacketRecord::Outcome::kKept;
      record.reason = kKeptNotDeleted;
      record.error = std::strerror(error);
    }
  }
}

// lstat gives the size of a link itself, not of its target. Any failure gives no size.
std::optional<uint64_t> fileSize(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

// Every packet counts once in packets. Deleted counts as faulty only when garbage regions were
// recorded, and kept for not being deleted adds neither unseen nor faulty.
void account(PacketRun& run, const PacketRecord& record) {
  RunTally& tally = run.tally;
  ++tally.packets;
  switch (record.outcome) {
    case PacketRecord::Outcome::kUnreadable:
      ++tally.unreadable;
      ++tally.unseen;
      break;
    case PacketRecord::Outcome::kRenamed:
      ++tally.renamed;
      ++tally.faulty;
      break;
    case PacketRecord::Outcome::kKept:
      if (record.reason == kKeptChanged) ++tally.unseen;
      else if (record.reason == kKeptGroupFailed) ++tally.faulty;
      break;
    case PacketRecord::Outcome::kDeleted:
      if (!record.regions.empty()) ++tally.faulty;
      break;
  }
  if (run.report != nullptr) run.report->packet(record);
  if (run.check) RunLog::checkLine(checkPacketLine(record));
}

// Each message goes to both places: on the console after a blank line and indented further, in the
// log with less indent.
void reportGroupError(const std::string& packet, const std::string& sender, int error) {
  std::string text = errorText(error);
  RunLog::consoleLine("");
  RunLog::consoleLine("  error processing " + displayName(packet));
  RunLog::consoleLine("    " + text);
  RunLog::consoleLine("    skipping packets from " + sender);
  RunLog::logLine("error processing " + displayName(packet));
  RunLog::logLine("  " + text);
  RunLog::logLine("  skipping packets from " + sender);
}
