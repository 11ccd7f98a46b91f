#include "packet/packet_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>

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

void showProgress(uint32_t count) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "\b\b\b\b\b\b%*u", kProgressWidth, count);
  RunLog::console(buf);
  RunLog::flushConsole();
}

void reportGarbage(const std::string& packet, const std::string& sender, const RegionList& regions) {
  std::string summary = "removed " + std::to_string(removedTotal(regions)) + " bytes garbage in " +
                        packet + " from " + sender;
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
void renameDamaged(const std::string& packet) {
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
    RunLog::report("renamed " + packet + " to " + target);
  } else {
    std::string line = "  can't rename " + packet + ", trying to delete it";
    RunLog::consoleLine(line);
    RunLog::logLine(line);
    unlink(packet.c_str());
  }
}

void reportGroupError(const std::string& packet, const std::string& sender, int error) {
  std::string text = errorText(error);
  RunLog::consoleLine("");
  RunLog::consoleLine("  error processing " + packet);
  RunLog::consoleLine("    " + text);
  RunLog::consoleLine("    skipping packets from " + sender);
  RunLog::logLine("error processing " + packet);
  RunLog::logLine("  " + text);
  RunLog::logLine("  skipping packets from " + sender);
}

class GroupRun {
 public:
  GroupRun(PacketRun& run, const std::string& key, const PacketGroup& group, InputStream& input)
      : run_(run), group_(group), sender_(key.substr(0, key.find('!'))),
        writer_(run.directory, run.packetLimit, &run.finalSeconds), input_(input) {}

  void process() {
    run_.window.reset(0);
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
    }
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
      if (!in.open(name)) {
        error = errno;
        RunLog::consoleLine("");
        std::string line = "error opening " + name + ": " + errorText(error);
        RunLog::consoleLine(line);
        RunLog::logLine(line);
        failedAt = i;
        return false;
      }
      bool failed = false;
      if (header_.read(in) != 0) {
        error = in.bad() ? in.loadError() : kShortPacketHeader;
        failed = true;
      } else if (firstPacket) {
        firstPacket = false;
        if (writer_.startPacket(header_) != 0) {
          error = errno;
          failed = true;
        }
      }
      if (!failed) {
        RunLog::console("  processing " + name + " from " + header_.senderText() + "       ");
        if (run_.window.readPacket(in, writer_, regions) != 0) {
          error = errno;
          failed = true;
        }
        RunLog::consoleLine("");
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
    for (const std::string& entry : group_.names) {
      const std::string name = run_.packetPath(entry);
      auto it = garbage_.find(name);
      if (it != garbage_.end() && run_.garbageLimit < it->second) {
        renameDamaged(name);
      } else {
        unlink(name.c_str());
      }
    }
    return true;
  }

  PacketRun& run_;
  const PacketGroup& group_;
  std::string sender_;
  PacketWriter writer_;
  // One stream for every packet of the run, so its buffer is reused.
  InputStream& input_;
  PacketHeader header_;
  // Removed bytes of the packets whose reading changed anything.
  std::map<std::string, uint64_t> garbage_;
};

}  // namespace

void processGroups(PacketRun& run) {
  run.window.setProgress(showProgress);
  if (run.groupTable.count() > 0) RunLog::consoleLine("");
  InputStream input;
  run.groupTable.forEach([&](const std::string& key, const PacketGroup& group) {
    GroupRun(run, key, group, input).process();
  });
}
