// pktlist: prints what packets hold, one line per message: area, date,
// sender, recipient and subject, and for a part of a split message its size
// and place in its set. A companion for looking at inbound and
// outbound directories.
#include <cstdio>
#include <string>

#include "base/input_stream.h"
#include "message/message.h"
#include "message/message_error.h"
#include "packet/packet_header.h"
#include "split/split_kludge.h"

namespace {

int listPacket(const std::string& path) {
  InputStream in;
  if (!in.open(path)) {
    std::printf("%s: %s\n", path.c_str(), errorText(errno).c_str());
    return 1;
  }
  PacketHeader header;
  if (header.read(in) != 0) {
    int error = in.bad() ? in.loadError() : kShortPacketHeader;
    std::printf("%s: %s\n", path.c_str(), errorText(error).c_str());
    return 1;
  }
  std::printf("%s  from %s, type %s, %zu bytes\n", path.c_str(), header.senderText().c_str(),
              header.variantText(), in.size());
  while (in.good()) {
    Message m;
    if (readPacked(m, in) != 0) {
      std::printf("  ! %s at offset %llu\n", errorText(errno).c_str(),
                  static_cast<unsigned long long>(in.position()));
      return 1;
    }
    if (!m.isHeld()) break;
    std::string date(m.header.dateTime(), 19);
    std::string part;
    if (SplitKludge::recognise(m))
      part = "  [part " + std::to_string(m.partNumber) + "/" + std::to_string(m.partCount) + ", " +
             std::to_string(m.stringsLength()) + " bytes]";
    const std::string area(m.area());
    std::printf("  %-14s %s  %-10.10s -> %-10.10s  %.40s%s\n", area.c_str(), date.c_str(),
                std::string(m.fromName()).c_str(), std::string(m.toName()).c_str(),
                std::string(m.subject()).c_str(), part.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pktlist PACKET...\n");
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) status |= listPacket(argv[i]);
  return status;
}
