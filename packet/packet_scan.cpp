#include "packet/packet_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/ascii_case.h"
#include "base/display_name.h"
#include "base/file_system.h"
#include "base/input_stream.h"
#include "base/run_log.h"
#include "packet/packet_header.h"
#include "packet/packet_run.h"

namespace {

// Only regular files are candidates: a symbolic link (which could lead out
// of the directory, or to a terminal), a FIFO, a socket or a device named
// like a packet is left alone as any other file that is not a packet.
template <typename F>
void forEachPacketEntry(const std::string& directory, F&& f) {
  for (DirectoryEntry& e : listDirectory(directory)) {
    std::string full = directory + "/" + e.name;
    if (!hasPacketName(full) || !e.isRegular) continue;
    f(std::move(e.name), std::move(full));
  }
}

// A packet the run may not open or read stays where it is for ever unless
// someone is told.
void reportUnreadable(PacketRun& run, const std::string& path, int error) {
  RunLog::report("cannot read " + displayName(path) + ": " + std::strerror(error));
  run.unreadable.emplace_back(path, error);
  ++run.leftBehind;
}

}  // namespace

bool hasPacketName(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view ext = name.substr(name.size() - 4);
  return equalsIgnoringAsciiCase(ext, ".pkt");
}

void notePresentPackets(PacketRun& run) {
  forEachPacketEntry(run.directory, [&run](std::string, std::string full) {
    run.presentBefore.findOrInsert(full);
  });
}

std::vector<std::string> findLeftoverPackets(const PacketRun& run) {
  std::vector<std::string> names;
  for (DirectoryEntry& e : listDirectory(run.directory)) {
    const std::string_view name = e.name;
    if (!e.isRegular || name.size() != 12 || !name.ends_with(".pk$")) continue;
    if (std::all_of(name.begin(), name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; })) {
      names.push_back(std::move(e.name));
    }
  }
  return names;
}

uint32_t removeLeftoverPackets(const PacketRun& run) {
  uint32_t removed = 0;
  for (const std::string& name : findLeftoverPackets(run)) {
    if (unlink(run.packetPath(name).c_str()) == 0) ++removed;
  }
  return removed;
}

void scanPacketDirectory(PacketRun& run) {
  std::vector<std::string> candidates;
  forEachPacketEntry(run.directory, [&](std::string entry, std::string full) {
    if (run.presentBefore.contains(full)) return;
    candidates.push_back(std::move(entry));
  });
  // std::string compares bytes as unsigned values: "A.pkt" < "B.pkt" < "a.pkt".
  std::sort(candidates.begin(), candidates.end());

  InputStream in;
  for (std::string& name : candidates) {
    const std::string path = run.packetPath(name);
    FileIdentity identity;
    int fd = openRegularFile(path, identity);
    // Replaced by a link or a special file since the listing: not a packet.
    if (fd == kNotRegularFile) continue;
    if (fd < 0) {
      reportUnreadable(run, path, errno);
      continue;
    }
    in.load(fd, PacketHeader::kSize);
    if (in.bad()) {
      reportUnreadable(run, path, in.loadError());
      continue;
    }
    PacketHeader header;
    header.read(in);
    // A file too short to hold the whole type word is no packet, whatever
    // its low byte says.
    if (in.size() < PacketHeader::kTypeOffset + 2 || header.packetType() != 2) continue;
    run.groupTable.findOrInsert(header.groupKey).names.push_back(std::move(name));
  }
}
