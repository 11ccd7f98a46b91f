/*
 * Reads and writes a packet header of kSize bytes, whose fields are little-endian 16-bit words and
 * zero-padded texts at fixed offsets. read fills the bytes and derives groupKey from the sender
 * text, the password and, for a 2.2 header, the domain. The variant is worked out from the bytes
 * each time it is asked for: 2.2 when the word at kBaud is 2, else 2+ when the capability word
 * checks out, else plain 2. The addresses and the product code read different offsets depending on
 * that variant.
 */
#include "packet/packet_header.h"

#include <cstring>
#include <string_view>

#include "base/input_stream.h"
#include "base/output_file.h"

namespace {
// The 2.2 point offsets reuse bytes that the type 2 layout holds as year and month.
enum Offset : size_t {
  kOrigNode = 0,
  kYear = 4,
  kMonth = 6,
  kDay = 8,
  kHour = 10,
  kMinute = 12,
  kSecond = 14,
  kDestNode = 2,
  kOrigPoint22 = 4,
  kDestPoint22 = 6,
  kBaud = 16,
  kOrigNet = 20,
  kDestNet = 22,
  kProductLow = 24,
  kPassword = 26,
  kPasswordSize = 8,
  kOrigZone = 34,
  kDestZone = 36,
  kCapValidation = 40,
  kProductHigh = 42,
  kCapWord = 44,
  kOrigPoint = 50,
  kDestPoint = 52,
  kOrigDomain22 = 38,
  kDomainSize = 8,
};

// A zero-padded text field: its bytes up to the first zero, at most all.
std::string_view paddedText(const std::array<uint8_t, PacketHeader::kSize>& bytes, size_t offset,
                            size_t size) {
  const char* text = reinterpret_cast<const char*>(bytes.data() + offset);
  // strnlen stops at size, so a field with no zero yields all size bytes.
  return std::string_view(text, strnlen(text, size));
}
}  // namespace

PacketHeader::PacketHeader() { setWord(kTypeOffset, 3); }

uint16_t PacketHeader::word(size_t offset) const {
  // Low byte first: bytes 0x34 then 0x12 give 0x1234.
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void PacketHeader::setWord(size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value & 0xff);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

int PacketHeader::read(InputStream& in) {
  size_t got = in.read(bytes.data(), kSize);
  // On a short read or a stream error, 1 is returned and groupKey keeps its old value.
  if (got < kSize || !in.good()) return 1;
  // For password "PW", the key is the sender text, then "!PW".
  groupKey = senderText();
  groupKey += '!';
  groupKey += paddedText(bytes, kPassword, kPasswordSize);
  // A 2.2 header names its sender's domain, and its output packets keep the
  // first header whole; so a 2.2 group is one domain, never mixed with the
  // same node's type 2 packets. The NUL cannot stand in a password, so it
  // ends the password unambiguously, and the sender text before "!" stays
  // as it is.
  if (isType22()) {
    groupKey += '\0';
    groupKey += paddedText(bytes, kOrigDomain22, kDomainSize);
  }
  return 0;
}

int PacketHeader::write(OutputFile& out) const {
  out.write(bytes.data(), kSize);
  return out.failed() ? 1 : 0;
}

void PacketHeader::stampCreationTime(time_t t) {
  struct tm local;
  localtime_r(&t, &local);
  setWord(kYear, static_cast<uint16_t>(local.tm_year + 1900));
  // tm_mon counts from 0, so January is stored as 0.
  setWord(kMonth, static_cast<uint16_t>(local.tm_mon));
  setWord(kDay, static_cast<uint16_t>(local.tm_mday));
  setWord(kHour, static_cast<uint16_t>(local.tm_hour));
  setWord(kMinute, static_cast<uint16_t>(local.tm_min));
  setWord(kSecond, static_cast<uint16_t>(local.tm_sec));
}

bool PacketHeader::isType22() const { return word(kBaud) == 2; }

bool PacketHeader::hasPointFields() const {
  if (isType22()) return false;
  uint16_t cap = word(kCapWord);
  uint16_t validation = word(kCapValidation);
  // The validation word must equal the capability word with its bytes swapped: capability 0x0001
  // needs validation 0x0100. A zero capability word never counts.
  uint16_t swapped = static_cast<uint16_t>((validation >> 8) | (validation << 8));
  return cap != 0 && cap == swapped;
}

FidoAddress PacketHeader::senderAddress() const {
  FidoAddress a;
  a.zone = word(kOrigZone);
  a.net = word(kOrigNet);
  a.node = word(kOrigNode);
  if (isType22()) {
    a.point = word(kOrigPoint22);
  } else {
    // A plain type 2 header carries no point, so the point is 0.
    a.point = hasPointFields() ? word(kOrigPoint) : 0;
  }
  return a;
}

FidoAddress PacketHeader::destinationAddress() const {
  FidoAddress a;
  a.zone = word(kDestZone);
  a.net = word(kDestNet);
  a.node = word(kDestNode);
  if (isType22()) a.point = word(kDestPoint22);
  else if (hasPointFields()) a.point = word(kDestPoint);
  return a;
}

const char* PacketHeader::variantText() const {
  if (isType22()) return "2.2";
  return hasPointFields() ? "2+" : "2";
}

uint16_t PacketHeader::productCode() const {
  uint16_t code = bytes[kProductLow];
  // The high byte is taken only from a 2+ header; otherwise the code is the low byte alone.
  if (hasPointFields()) code = static_cast<uint16_t>(code | (bytes[kProductHigh] << 8));
  return code;
}
