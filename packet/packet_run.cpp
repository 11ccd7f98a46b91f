#include "packet/packet_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/display_name.h"
#include "base/file_system.h"
#include "base/input_stream.h"
#include "base/run_log.h"
#include "message/message_error.h"
#include "packet/packet_header.h"
#include "packet/packet_outcome.h"
#include "packet/packet_writer.h"

namespace {

// Width of the in-place message counter at the end of a processing line.
constexpr int kProgressWidth = 6;

// The count in place on a terminal. In a file or a pipe (cron mail, a
// journal, a mailer's log) backspaces and intermediate counts are only
// noise, so there the count is kept and the processing line written once,
// as it finally looks on a terminal.
bool consoleIsTerminal = false;
uint32_t lastProgress = 0;

void showProgress(uint32_t count) {
  lastProgress = count;
  if (!consoleIsTerminal) return;
  char buf[32];
  std::snprintf(buf, sizeof buf, "\b\b\b\b\b\b%*u", kProgressWidth, count);
  RunLog::console(buf);
  RunLog::flushConsole();
}

// What the processing line ends with in a file or a pipe: the final count
// where the terminal's backspaces leave it.
std::string finalProgress() {
  char buf[32];
  std::snprintf(buf, sizeof buf, " %*u", kProgressWidth, lastProgress);
  return buf;
}

class GroupRun {
 public:
  GroupRun(PacketRun& run, const std::string& key, const PacketGroup& group, InputStream& input,
           uint32_t number, std::set<std::string>& plannedNames)
      : run_(run), group_(group), key_(key), sender_(key.substr(0, key.find('!'))),
        writer_(run.directory, run.packetLimit, &run.finalSeconds,
                run.check ? PacketWriter::Mode::kCount : PacketWriter::Mode::kWrite),
        input_(input), read_(group.names.size()), records_(group.names.size()),
        decided_(group.names.size(), false), number_(number), plannedNames_(plannedNames) {
    for (size_t i = 0; i < group.names.size(); ++i) {
      records_[i].path = run.packetPath(group.names[i]);
      records_[i].group = number;
    }
  }

  void process() {
    run_.window.reset(0);
    const uint64_t floodedBefore = floodedCount();
    const uint32_t joinedBefore = run_.window.joinedCount();
    const uint32_t splitBefore = run_.window.splitMessageCount();
    const uint32_t partsBefore = run_.window.splitPartCount();
    size_t failedAt = 0;
    int error = 0;
    bool ok = readAll(failedAt, error);
    if (ok && !complete(error)) {
      ok = false;
      failedAt = group_.names.size() - 1;
    }
    if (!ok) {
      reportGroupError(run_.packetPath(group_.names[failedAt]), sender_, error);
      writer_.discard();
      ++run_.leftBehind;
    }
    // Names chosen so that their hashes collide made the window's tables
    // give up their usual order for the rest of the group.
    if (floodedCount() != floodedBefore)
      RunLog::logLine("names in the group from " + sender_ +
                      " collide in the hash table, which took them in order of arrival from then on");

    GroupRecord record;
    record.number = number_;
    record.from = sender_;
    record.password = key_.size() > sender_.size() + 1;
    record.packets = static_cast<uint32_t>(group_.names.size());
    record.joined = run_.window.joinedCount() - joinedBefore;
    record.split = run_.window.splitMessageCount() - splitBefore;
    record.parts = run_.window.splitPartCount() - partsBefore;
    record.failed = !ok;
    if (!ok) record.error = errorText(error);
    for (size_t i = 0; i < records_.size(); ++i) {
      PacketRecord& packet = records_[i];
      if (!decided_[i]) {
        // Unread, or read into a group that failed: it stays as it is.
        packet.outcome = PacketRecord::Outcome::kKept;
        packet.reason = kKeptGroupFailed;
        packet.error = record.error;
      }
      if (!packet.bytes) packet.bytes = fileSize(packet.path);
      record.messagesIn += packet.messages;
      account(run_, packet);
    }
    if (ok) {
      for (const WrittenPacket& written : writer_.packets()) {
        record.outputs.push_back({written.path, written.messages, written.bytes});
        record.messagesOut += written.messages;
      }
    }
    RunTally& tally = run_.tally;
    ++tally.groups;
    if (!ok) ++tally.failedGroups;
    tally.outputs += static_cast<uint32_t>(record.outputs.size());
    if (run_.report != nullptr) run_.report->group(record);
    if (run_.check) RunLog::checkLine(checkGroupLine(record));
  }

 private:
  // Reads every packet of the group into the window. On failure tells which
  // packet and which error.
  bool readAll(size_t& failedAt, int& error) {
    bool firstPacket = true;
    for (size_t i = 0; i < group_.names.size(); ++i) {
      const std::string name = run_.packetPath(group_.names[i]);
      RegionList regions;
      InputStream& in = input_;
      FileIdentity identity;
      int fd = openRegularFile(name, identity);
      if (fd == kNotRegularFile) {
        // A link or a special file put in the packet's place since the scan.
        reportChanged(run_, name);
        keep(i, kKeptChanged);
        continue;
      }
      if (fd < 0) {
        error = errno;
        unreadable(i, error);
        RunLog::consoleLine("");
        std::string line = "error opening " + displayName(name) + ": " + errorText(error);
        RunLog::consoleLine(line);
        RunLog::logLine(line);
        failedAt = i;
        return false;
      }
      in.load(fd);
      bool failed = false;
      if (header_.read(in) != 0) {
        error = in.bad() ? in.loadError() : kShortPacketHeader;
        if (in.bad()) unreadable(i, error);
        failed = true;
      } else if (header_.groupKey != key_) {
        // Replaced since the scan by a packet of another sender or password:
        // its messages must not go out under this group's header.
        reportChanged(run_, name);
        keep(i, kKeptChanged);
        continue;
      } else if (firstPacket) {
        firstPacket = false;
        if (writer_.startPacket(header_) != 0) {
          error = errno;
          failed = true;
        }
      }
      if (!failed) {
        const std::string line =
            "  processing " + displayName(name) + " from " + header_.senderText();
        lastProgress = 0;
        if (consoleIsTerminal) RunLog::console(line + "       ");
        if (run_.window.readPacket(in, writer_, regions) != 0) {
          // A read error met part way through the packet is the cause, not
          // the message it cut short.
          error = in.bad() && in.loadError() != 0 ? in.loadError() : errno;
          failed = true;
        }
        records_[i].header = header_;
        records_[i].messages = run_.window.packetMessageCount();
        records_[i].bytes = in.size();
        RunLog::consoleLine(consoleIsTerminal ? std::string() : line + finalProgress());
        // What is deleted later must be the file read now, as much of it
        // as was read.
        identity.size = in.size();
        read_[i] = identity;
      }
      if (!regions.empty()) {
        reportGarbage(name, header_.senderText(), regions);
        garbage_[name] = removedTotal(regions);
        records_[i].regions = std::move(regions);
      }
      if (failed) {
        failedAt = i;
        return false;
      }
    }
    return true;
  }

  // Writes out the window, closes the last packet, gives the new packets
  // their final names and only then deletes or renames the inputs: until the
  // new packets are on disk under names a tosser takes up, the inputs stay.
  bool complete(int& error) {
    RunLog::console("  flushing buffers...");
    RunLog::flushConsole();
    int flushed = run_.window.flushAll(writer_);
    error = errno;
    if (flushed == 0) RunLog::console(" done");
    RunLog::consoleLine("");
    if (flushed != 0) return false;
    // finish syncs the directory after the renames, so the new names are on
    // disk before the first input is touched. A sync per group keeps what a
    // killed run can leave twice down to the one group it was finishing.
    if (writer_.closePacket() != 0 || writer_.finish() != 0) {
      error = errno;
      return false;
    }
    writer_.forgetCreated();
    if (run_.beforeInputsTouched) run_.beforeInputsTouched();
    for (size_t i = 0; i < group_.names.size(); ++i) {
      if (!read_[i]) continue;  // not read: left as it is, already reported
      const std::string name = run_.packetPath(group_.names[i]);
      // A mailer may have renamed a new packet into place under this name
      // since it was read; that one must not go unread.
      if (!isSameFile(name, *read_[i])) {
        reportChanged(run_, name);
        keep(i, kKeptChanged);
        continue;
      }
      decided_[i] = true;
      PacketRecord& record = records_[i];
      auto it = garbage_.find(name);
      if (it != garbage_.end() && run_.garbageLimit < it->second) {
        renameDamaged(run_, name, record, plannedNames_);
      } else if (!run_.check && unlink(name.c_str()) != 0) {
        // Left in place, its messages would be written again by every run.
        const int cause = errno;
        reportNotDeleted(run_, name, cause);
        record.outcome = PacketRecord::Outcome::kKept;
        record.reason = kKeptNotDeleted;
        record.error = std::strerror(cause);
      } else {
        record.outcome = PacketRecord::Outcome::kDeleted;
      }
    }
    return true;
  }

  void keep(size_t i, const char* reason) {
    decided_[i] = true;
    records_[i].outcome = PacketRecord::Outcome::kKept;
    records_[i].reason = reason;
  }

  void unreadable(size_t i, int error) {
    decided_[i] = true;
    records_[i].outcome = PacketRecord::Outcome::kUnreadable;
    records_[i].error = std::strerror(error);
  }

  PacketRun& run_;
  const PacketGroup& group_;
  const std::string& key_;
  std::string sender_;
  PacketWriter writer_;
  // One stream for every packet of the run, so its buffer is reused.
  InputStream& input_;
  PacketHeader header_;
  // Removed bytes of the packets whose reading changed anything.
  std::map<std::string, uint64_t> garbage_;
  // Which file each packet's name referred to when it was read; none for a
  // packet left unread because it changed since the scan.
  std::vector<std::optional<FileIdentity>> read_;
  // What became of each packet, and whether that is settled; whatever is
  // not settled when the group ends stays because the group failed.
  std::vector<PacketRecord> records_;
  std::vector<bool> decided_;
  uint32_t number_;
  // The names a check has given damaged packets, as a run would take them.
  std::set<std::string>& plannedNames_;
};

}  // namespace

void processGroups(PacketRun& run) {
  consoleIsTerminal = RunLog::consoleIsTerminal();
  run.window.setProgress(showProgress);
  // The scan said these on the console already; the report and a check
  // list them first, as the scan found them.
  for (const auto& [path, error] : run.unreadable) {
    PacketRecord record;
    record.path = path;
    record.bytes = fileSize(path);
    record.outcome = PacketRecord::Outcome::kUnreadable;
    record.error = std::strerror(error);
    account(run, record);
  }
  if (run.groupTable.count() > 0) RunLog::consoleLine("");
  if (run.groupTable.flooded() || run.presentBefore.flooded())
    RunLog::logLine("names of packets collide in the hash table: groups are taken in order of arrival");
  InputStream input;
  uint32_t number = 0;
  std::set<std::string> plannedNames;
  run.groupTable.forEach([&](const std::string& key, const PacketGroup& group) {
    GroupRun(run, key, group, input, ++number, plannedNames).process();
  });
}
