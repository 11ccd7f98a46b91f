#include "packet/packet_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/display_name.h"
#include "base/file_system.h"
#include "base/input_stream.h"
#include "base/run_log.h"
#include "message/message_error.h"
#include "packet/packet_header.h"
#include "packet/packet_writer.h"

namespace {

// Width of the in-place message counter at the end of a processing line.
constexpr int kProgressWidth = 6;
// ".bad" and then ".b00" to ".b99".
constexpr int kRenameAttempts = 101;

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

void reportChanged(PacketRun& run, const std::string& packet) {
  RunLog::report(displayName(packet) + " changed while it was read, kept for the next run");
  ++run.leftBehind;
}

void reportNotDeleted(PacketRun& run, const std::string& packet, int error) {
  RunLog::report("cannot delete " + displayName(packet) + ": " + std::strerror(error));
  ++run.leftBehind;
}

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

// Renames a damaged packet to .bad, or .b00 to .b99 when those exist; never
// replaces a file. When no name is free the packet is deleted: its messages
// are already in the new packets.
void renameDamaged(PacketRun& run, const std::string& packet) {
  std::string base = packet.substr(0, packet.size() - 4);
  std::string target = base + ".bad";
  bool renamed = false;
  for (int k = 0; k < kRenameAttempts; ++k) {
    if (k > 0) {
      char ext[8];
      std::snprintf(ext, sizeof ext, ".b%02d", k - 1);
      target = base + ext;
    }
    if (renameNoReplace(packet, target)) {
      renamed = true;
      break;
    }
  }
  RunLog::consoleLine("");
  if (renamed) {
    RunLog::report("renamed " + displayName(packet) + " to " + displayName(target));
  } else {
    std::string line = "  can't rename " + displayName(packet) + ", trying to delete it";
    RunLog::consoleLine(line);
    RunLog::logLine(line);
    if (unlink(packet.c_str()) != 0) reportNotDeleted(run, packet, errno);
  }
}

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

class GroupRun {
 public:
  GroupRun(PacketRun& run, const std::string& key, const PacketGroup& group, InputStream& input)
      : run_(run), group_(group), key_(key), sender_(key.substr(0, key.find('!'))),
        writer_(run.directory, run.packetLimit, &run.finalSeconds), input_(input),
        read_(group.names.size()) {}

  void process() {
    run_.window.reset(0);
    const uint64_t floodedBefore = floodedCount();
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
        continue;
      }
      if (fd < 0) {
        error = errno;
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
        failed = true;
      } else if (header_.groupKey != key_) {
        // Replaced since the scan by a packet of another sender or password:
        // its messages must not go out under this group's header.
        reportChanged(run_, name);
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
        RunLog::consoleLine(consoleIsTerminal ? std::string() : line + finalProgress());
        // What is deleted later must be the file read now, as much of it
        // as was read.
        identity.size = in.size();
        read_[i] = identity;
      }
      if (!regions.empty()) {
        reportGarbage(name, header_.senderText(), regions);
        garbage_[name] = removedTotal(regions);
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
        continue;
      }
      auto it = garbage_.find(name);
      if (it != garbage_.end() && run_.garbageLimit < it->second) {
        renameDamaged(run_, name);
      } else if (unlink(name.c_str()) != 0) {
        // Left in place, its messages would be written again by every run.
        reportNotDeleted(run_, name, errno);
      }
    }
    return true;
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
};

}  // namespace

void processGroups(PacketRun& run) {
  consoleIsTerminal = isatty(STDOUT_FILENO) == 1;
  run.window.setProgress(showProgress);
  if (run.groupTable.count() > 0) RunLog::consoleLine("");
  if (run.groupTable.flooded() || run.presentBefore.flooded())
    RunLog::logLine("names of packets collide in the hash table: groups are taken in order of arrival");
  InputStream input;
  run.groupTable.forEach([&](const std::string& key, const PacketGroup& group) {
    GroupRun(run, key, group, input).process();
  });
}
