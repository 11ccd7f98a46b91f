#include "message/message_repair.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "base/input_stream.h"
#include "message/message_date.h"

namespace {
constexpr char kDefaultDate[] = "01 Jan 80  00:00:00";  // with its NUL, 20 bytes
static_assert(sizeof kDefaultDate == MessageHeader::kDateSize);

// Bytes from the type word up to the date field.
constexpr size_t kFixedWordsSize = MessageHeader::kDateOffset;

// Dates of 7 to 17 or 20 characters are replaced by the default date only
// when every character is one a date is written with (digits, letters,
// colon, point, blank, hyphen). Such a date is a damaged date; a field of
// control or high bytes means the "header" is really garbage, and taking it
// as a message would let its body swallow the next real message, so it is
// left to the garbage search instead. The whole text is tested, not only its
// start: a test of the first character alone would pass almost any bytes.
bool isDateChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ':' ||
         c == '.' || c == ' ' || c == '-';
}

bool consistsOfDateChars(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!isDateChar(c)) return false;
  return true;
}

void addRegion(RegionList& regions, const char* text, uint64_t offset, uint64_t length,
               Region::Kind kind) {
  regions.push_back(
      Region{text, static_cast<int64_t>(offset), static_cast<int64_t>(length), kind});
}

void reject(Message& message, int code) {
  message.header.setType(3);
  message.strings.reset();
  errno = code;
}
}  // namespace

int readRepaired(Message& message, InputStream& in, RegionList& regions) {
  const uint64_t start = in.position();
  message.strings.reset();

  in.read(message.header.bytes.data(), kFixedWordsSize);
  uint16_t type = message.header.type();
  if (type == 0) return 0;
  if (type != 2) {
    errno = kInvalidMessageHeader;
    return 1;
  }
  if (!in.good()) {
    reject(message, kInvalidMessage);
    return 1;
  }

  bool repaired = false;
  char* field = message.header.dateTime();
  const uint64_t dateOffset = start + MessageHeader::kDateOffset;
  std::string_view date = in.readString();
  if (date.size() == 19) {
    std::memcpy(field, date.data(), 19);
    field[19] = '\0';
  } else if (date.size() == 18 && matchesOneBlankDatePattern(date)) {
    std::memcpy(field, date.data(), 10);
    std::memcpy(field + 10, date.data() + 9, 9);
    field[19] = '\0';
    addRegion(regions, "corrected grunged date", start + 24, 1, Region::kInserted);
  } else {
    // Any other 18-character date is damaged like the short ones. Kept as it
    // stood, its NUL would be the 19th byte of the 20-byte field and the
    // to-name's first letter the 20th: a tosser rejects such a date, and a
    // later repairing pass would read that letter twice.
    if (date.size() > 20 || date.size() < 7 || !consistsOfDateChars(date)) {
      reject(message, kGrungedDate);
      return 1;
    }
    addRegion(regions, "removed grunged date", dateOffset, date.size() + 1, Region::kRemoved);
    // A date that other tossers read (a four-digit year, no seconds, a
    // one-digit day, a weekday) keeps its values: the default date would
    // file and sort the message as sent in 1980.
    if (std::optional<std::string> corrected = correctedDate(date)) {
      std::memcpy(field, corrected->c_str(), MessageHeader::kDateSize);
      addRegion(regions, "inserted corrected date", dateOffset, MessageHeader::kDateSize,
                Region::kInserted);
    } else {
      std::memcpy(field, kDefaultDate, sizeof kDefaultDate);
      addRegion(regions, "inserted default date", dateOffset, MessageHeader::kDateSize,
                Region::kInserted);
    }
    repaired = true;
  }

  std::array<std::string_view, 4> fields;
  // Fields holding message text slid over a lost NUL: cutting them to their
  // limits would still make a junk message of them and swallow the next one.
  if (!readMessageStrings(in, fields) || holdsMessageText(fields)) {
    reject(message, kInvalidMessage);
    return 1;
  }

  // Offsets count the date field as its standard 20 bytes and the names as
  // long as they were read.
  struct Limit {
    const char* removed;
    const char* inserted;
    size_t max;
  };
  static constexpr Limit kLimits[3] = {
      {"removed long to-name", "inserted truncated to-name", kMaxNameLength},
      {"removed long from-name", "inserted truncated from-name", kMaxNameLength},
      {"removed long subject", "inserted truncated subject", kMaxSubjectLength},
  };
  uint64_t offset = start + MessageHeader::kSize;
  for (size_t i = 0; i < 3; ++i) {
    const uint64_t lengthAsRead = fields[i].size();
    if (lengthAsRead > kLimits[i].max) {
      addRegion(regions, kLimits[i].removed, offset, lengthAsRead + 1, Region::kRemoved);
      addRegion(regions, kLimits[i].inserted, offset, kLimits[i].max + 1, Region::kInserted);
      fields[i] = fields[i].substr(0, kLimits[i].max);
      repaired = true;
    }
    offset += lengthAsRead + 1;
  }

  // A message that needed mending and lacks a name, subject or body is more
  // likely garbage than mail.
  if (repaired) {
    for (std::string_view f : fields) {
      if (f.empty()) {
        reject(message, kInvalidMessage);
        return 1;
      }
    }
  }
  storeMessageStrings(message, fields);
  return 0;
}

bool isValidMessage(const Message& message) {
  if (!message.isHeld()) return false;
  const char* date = message.header.dateTime();
  if (date[19] != '\0') return false;
  if (!matchesDatePattern(std::string_view(date, std::strlen(date)))) return false;
  return message.toName().size() <= kMaxNameLength &&
         message.fromName().size() <= kMaxNameLength &&
         message.subject().size() <= kMaxSubjectLength;
}

int readSkippingGarbage(Message& message, InputStream& in, RegionList& regions) {
  const uint64_t start = in.position();
  bool succeeded = readPacked(message, in) == 0;
  if (!succeeded) {
    in.seek(start);
    succeeded = readRepaired(message, in, regions) == 0;
  }

  uint64_t pos = start;
  for (;;) {
    if (succeeded && message.header.type() != 0) break;
    if (!in.good()) break;
    // The bytes at pos do not begin a message (a zero type word with input
    // after it is garbage too). Look for the next 0x02, the low byte of the
    // type word, from the byte after pos on.
    ++pos;
    in.seek(pos);
    // Without a candidate left the rest is garbage: the stream stands at the
    // end and has met it.
    in.skipTo(0x02);
    pos = in.position();
    // After garbage only an undamaged, plausible message is taken.
    succeeded = readPacked(message, in) == 0;
    if (succeeded && message.isHeld() && !isValidMessage(message)) succeeded = false;
  }

  // Reading that ends because the input ended inside a message (cut off by
  // the end of the file, maybe after garbage) drops every byte from start on:
  // they count as garbage, so a packet that lost more than the limit is kept.
  uint64_t end = pos;
  if (!succeeded && !in.good() && !in.bad()) end = std::max<uint64_t>(pos, in.size());
  if (end != start)
    addRegion(regions, "removed garbage", start, end - start, Region::kRemoved);

  if (!succeeded) {
    message.header.setType(3);
    message.strings.reset();
    return in.bad() ? 1 : 0;
  }
  return 0;
}
