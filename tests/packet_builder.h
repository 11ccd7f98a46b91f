// Builders for the bytes of packets and packed messages, so that test fixtures
// read as fields instead of hex.
#ifndef VANDRY_TESTS_PACKET_BUILDER_H_
#define VANDRY_TESTS_PACKET_BUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/fido_address.h"

struct HeaderSpec {
  FidoAddress orig{1, 2, 3, 0};
  FidoAddress dest{1, 2, 4, 0};
  std::string password;        // at most 8 bytes are written
  bool pointFields = false;    // capability word 0x0001 with its swapped copy
  uint16_t type = 2;
  uint16_t year = 1994, month = 0, day = 1, hour = 0, minute = 0, second = 0;
  uint16_t auxNet = 0;         // offset 38 of a type 2 or 2+ header
  // Type 2.2: baud word 2, the points at offsets 4 and 6 in place of the
  // date, the domains (at most 8 bytes) at 38 and 46; no 2+ fields.
  bool type22 = false;
  std::string origDomain, destDomain;
};

// The 58 header bytes.
std::string buildHeader(const HeaderSpec& fixture);

// "dd Mon yy  hh:mm:ss" (or any text) with its NUL, padded with NULs to the
// standard 20-byte field. Longer texts are written whole, with one NUL.
std::string dateField(const std::string& text);

// A date text and its NUL with nothing after it, for fields that are not the
// standard 20 bytes long (one blank before the time, or grunged).
std::string rawDate(const std::string& text);

struct MessageSpec {
  uint16_t type = 2;
  uint16_t origNode = 3, destNode = 4, origNet = 2, destNet = 2;
  uint16_t attribute = 0, cost = 0;
  // The exact bytes from offset 14 up to the to-name.
  std::string date = dateField("01 Jan 80  00:00:00");
  std::string to = "All";
  std::string from = "Sysop";
  std::string subject = "Test";
  std::string body = "Hello\r";
  bool bodyNul = true;  // false: the body runs to the end without its NUL
};

std::string buildMessage(const MessageSpec& fixture);

// A body carrying an echomail area line.
std::string echoBody(const std::string& area, const std::string& text = "Hello\r");

// Header, the messages back to back, and (unless told not to) the two zero
// bytes that end a packet.
std::string buildPacket(const HeaderSpec& header, const std::vector<std::string>& messages,
                        bool terminator = true);

// count different area names with one and the same PJW hash: "FLOOD." and
// two-byte blocks out of "Aq", "Ba", "CQ", "DA" and "E1", which the hash's
// rule (shift by four, add the byte) turns into the same number wherever
// they stand. What a remote system can send to make every name land on one
// home slot of a table keyed by them.
std::vector<std::string> collidingNames(size_t count);

#endif  // VANDRY_TESTS_PACKET_BUILDER_H_
