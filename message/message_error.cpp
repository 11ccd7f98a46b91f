/*
 * Maps an error number to its text. Numbers up to MessageErrorBase, negative ones included, go to
 * strerror. The codes just above it go through the table. Any higher number gets "unknown packet
 * error" followed by the number.
 */
#include "message/message_error.h"

#include <cstring>

std::string errorText(int code) {
  static const char* const kTexts[] = {
      "invalid packed message header",       "invalid packed message",
      "message contains grunged date",       "message contains too long to-name",
      "message contains too long from-name", "message contains too long subject",
      "packet header too short",             "no free output packet name",
  };
  if (code <= MessageErrorBase) return std::strerror(code);
  // The first code maps to index 0. For example, kGrungedDate is 1003, which gives index 2,
  // "message contains grunged date".
  int index = code - MessageErrorBase - 1;
  if (index < static_cast<int>(sizeof kTexts / sizeof kTexts[0])) return kTexts[index];
  return "unknown packet error " + std::to_string(code);
}
