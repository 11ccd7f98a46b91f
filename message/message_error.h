// The system's own error numbers for bad packets and messages, and the one
// place that turns any error number into its text.
//
// The codes lie directly above MessageErrorBase, which is above every error
// number this platform uses, so errno can carry them beside the system's own.
#ifndef VANDRY_MESSAGE_MESSAGE_ERROR_H_
#define VANDRY_MESSAGE_MESSAGE_ERROR_H_

#include <string>

constexpr int MessageErrorBase = 1000;

enum MessageError : int {
  kInvalidMessageHeader = MessageErrorBase + 1,
  kInvalidMessage = MessageErrorBase + 2,
  kGrungedDate = MessageErrorBase + 3,
  kLongToName = MessageErrorBase + 4,
  kLongFromName = MessageErrorBase + 5,
  kLongSubject = MessageErrorBase + 6,
  // Packet-level failures that have no system error of their own.
  kShortPacketHeader = MessageErrorBase + 7,
  kNoFreePacketName = MessageErrorBase + 8,
};

// The system's text for codes up to MessageErrorBase, the table's above it.
std::string errorText(int code);

#endif  // VANDRY_MESSAGE_MESSAGE_ERROR_H_
