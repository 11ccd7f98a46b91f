// PacketHeader: the 58-byte FTS-0001 (type 2) packet header, kept byte for
// byte as in the file, with the group key derived from it: sender address,
// "!", password (and for a type 2.2 header a NUL and the origin domain).
// Packets with equal keys are sorted together.
//
// Three variants share the layout. Plain type 2 has a creation date at
// offsets 4 to 15 and a fill area from 38 on. Type 2+ (FSC-0048/0039) puts a
// capability word with its byte-swapped copy and the points in the fill area.
// Type 2.2 (FSC-0045) says so with a 2 in the baud-rate word (16); its
// offsets 4 to 15 hold the origin and destination point and reserved bytes,
// and 38 and 46 the origin and destination domain.
#ifndef VANDRY_PACKET_PACKET_HEADER_H_
#define VANDRY_PACKET_PACKET_HEADER_H_

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "base/fido_address.h"

class InputStream;
class OutputFile;

struct PacketHeader {
  static constexpr size_t kSize = 58;
  static constexpr size_t kTypeOffset = 18;

  // A new header is never a type 2 packet: its type field is preset to 3, so
  // a header whose bytes were not read cannot pass the packet test.
  PacketHeader();

  // Reads 58 bytes from the stream's position. Returns 1 when fewer could be
  // read (the bytes read stand, the rest and the key stay as they were), else
  // forms the group key and returns 0.
  int read(InputStream& in);
  // Writes the 58 bytes; 1 when the file is in a failed state afterwards.
  int write(OutputFile& out) const;

  // Stores the local time of t as the creation date and time (month from 0).
  // A type 2.2 header has no creation date there: see hasCreationTime.
  void stampCreationTime(time_t t);

  uint16_t word(size_t offset) const;
  void setWord(size_t offset, uint16_t value);
  uint16_t packetType() const { return word(kTypeOffset); }

  // The baud-rate word is 2: offsets 4 to 15 are the points and reserved
  // bytes, 38 to 53 the domains.
  bool isType22() const;
  // Offsets 4 to 15 are a creation date that a new packet may set anew.
  bool hasCreationTime() const { return !isType22(); }
  // The capability word is non-zero and equals its byte-swapped copy. Only
  // a header that is not type 2.2 is read as type 2+ by it.
  bool hasPointFields() const;
  // "2", "2+" or "2.2": which of the variants the header is read as.
  const char* variantText() const;
  FidoAddress senderAddress() const;
  std::string senderText() const { return senderAddress().toText(); }
  // The destination, its point read as the sender's is.
  FidoAddress destinationAddress() const;
  // The product code: its low byte, with the high byte of the 2+ fields
  // when the point-fields test holds.
  uint16_t productCode() const;
  // Whether the password field holds anything.
  bool hasPassword() const { return bytes[26] != 0; }

  std::array<uint8_t, kSize> bytes{};
  std::string groupKey;
};

#endif  // VANDRY_PACKET_PACKET_HEADER_H_
