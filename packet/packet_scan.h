// The scan of the packet directory: which files are packets, and the grouping
// of packets by sender and password.
#ifndef VANDRY_PACKET_PACKET_SCAN_H_
#define VANDRY_PACKET_PACKET_SCAN_H_

#include <string_view>

// The name ends in ".pkt" in any case of the letters.
bool hasPacketName(std::string_view name);

#endif  // VANDRY_PACKET_PACKET_SCAN_H_
