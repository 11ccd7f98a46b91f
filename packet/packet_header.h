// PacketHeader: the 58-byte FTS-0001 (type 2) packet header, kept byte for
// byte as in the file, with the group key derived from it: sender address,
// "!", password. Packets with equal keys are sorted together.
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
  void stampCreationTime(time_t t);

  uint16_t word(size_t offset) const;
  void setWord(size_t offset, uint16_t value);
  uint16_t packetType() const { return word(kTypeOffset); }

  // The capability word is non-zero and equals its byte-swapped copy.
  bool hasPointFields() const;
  FidoAddress senderAddress() const;
  std::string senderText() const { return senderAddress().toText(); }
  // The destination as the point-fields test gives it, like the sender.
  FidoAddress destinationAddress() const;
  // The header's kind as the report names it: "2+" when the point-fields
  // test holds, else "2".
  std::string variantText() const;
  // The product code: its low byte, with the high byte of the 2+ fields
  // when the point-fields test holds.
  uint16_t productCode() const;
  // Whether the password field holds anything.
  bool hasPassword() const { return bytes[26] != 0; }

  std::array<uint8_t, kSize> bytes{};
  std::string groupKey;
};

#endif  // VANDRY_PACKET_PACKET_HEADER_H_
