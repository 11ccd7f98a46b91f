#include "packet/packet_scan.h"

#include <algorithm>

#include "base/ascii_case.h"
#include "base/file_system.h"
#include "base/input_stream.h"
#include "packet/packet_header.h"
#include "packet/packet_run.h"

namespace {

template <typename F>
void forEachPacketEntry(const std::string& directory, F&& f) {
  for (DirectoryEntry& e : listDirectory(directory)) {
    std::string full = directory + "/" + e.name;
    if (!hasPacketName(full) || e.isDirectory) continue;
    f(std::move(e.name), std::move(full));
  }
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
    in.open(run.packetPath(name), PacketHeader::kSize);
    PacketHeader header;
    header.read(in);
    // A file too short to hold the whole type word is no packet, whatever
    // its low byte says.
    if (in.size() < PacketHeader::kTypeOffset + 2 || header.packetType() != 2) continue;
    run.groupTable.findOrInsert(header.groupKey).names.push_back(std::move(name));
  }
}
