#include "message/message.h"

#include <cerrno>
#include <cstring>

#include "base/input_stream.h"
#include "base/output_file.h"
#include "message/message_date.h"

namespace {
constexpr std::string_view kAreaKeyword = "AREA:";

void reject(Message& message, int code) {
  message.header.setType(3);
  message.strings.reset();
  message.areaPlace = {};
  errno = code;
}
}  // namespace

bool startsWithEntry(std::string_view text, std::span<const std::string_view> table) {
  for (std::string_view entry : table)
    if (text.starts_with(entry)) return true;
  return false;
}

std::string_view Message::field(int index) const {
  if (!strings) return {};
  // Walk the NULs; a buffer with fewer than four strings yields empty fields
  // for the missing ones and an unterminated last field runs to the end.
  std::string_view rest = *strings;
  for (int i = 0; i < index; ++i) {
    const void* nul = std::memchr(rest.data(), 0, rest.size());
    if (nul == nullptr) return {};
    rest.remove_prefix(static_cast<size_t>(static_cast<const char*>(nul) - rest.data()) + 1);
  }
  const void* nul = std::memchr(rest.data(), 0, rest.size());
  if (nul == nullptr) return rest;
  return rest.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - rest.data()));
}

namespace {
// The echo area's name within body, or nothing for netmail.
std::optional<std::string_view> echoArea(std::string_view body) {
  if (!body.starts_with(kAreaKeyword)) return std::nullopt;
  const size_t cr = body.find('\r');
  if (cr == std::string_view::npos) return std::nullopt;
  return body.substr(kAreaKeyword.size(), cr - kAreaKeyword.size());
}

// The place of the area named by body, which begins bodyStart bytes into
// the strings.
Message::AreaPlace areaPlaceIn(std::string_view body, size_t bodyStart) {
  const std::optional<std::string_view> name = echoArea(body);
  if (!name) return {Message::kNetmailArea, 0};
  return {bodyStart + static_cast<size_t>(name->data() - body.data()), name->size()};
}
}  // namespace

std::string_view findArea(std::string_view body) { return echoArea(body).value_or(Message::kNetmail); }

size_t Message::bodyStart() const {
  if (!strings) return 0;
  const std::string_view b = body();
  // A buffer without its fourth string has no body: it would begin at the end.
  if (b.data() == nullptr) return strings->size();
  return static_cast<size_t>(b.data() - strings->data());
}

void Message::setAreaFromBody() { areaPlace = areaPlaceIn(body(), bodyStart()); }

void Message::setAreaLike(const Message& source) {
  if (source.areaPlace.start == kNetmailArea) {
    areaPlace = source.areaPlace;
    return;
  }
  const std::string_view name = source.area();
  const size_t sourceBody = source.bodyStart();
  if (strings && source.strings && source.areaPlace.start >= sourceBody) {
    const size_t start = bodyStart() + (source.areaPlace.start - sourceBody);
    if (start <= strings->size() && std::string_view(*strings).substr(start).starts_with(name)) {
      areaPlace = {start, name.size()};
      return;
    }
  }
  setAreaFromBody();
}

bool readMessageStrings(InputStream& in, std::array<std::string_view, 4>& fields) {
  // A string without its NUL leaves the stream no longer good: only the body
  // can get here so, and a body cut by the end of the file is no message.
  return in.readStrings(fields) == fields.size() && in.good();
}

namespace {
// True when bytes holds a CR, an LF or a 0x01. Names are short and almost
// never hold one, so eight bytes at a time are first tested for any byte
// below 0x0E, and only such a word is looked at byte by byte.
bool holdsTextByte(const char* bytes, size_t n) {
  constexpr uint32_t kTextBytes = (1u << '\r') | (1u << '\n') | (1u << 0x01);
  auto isText = [](unsigned char c) { return c < 32 && ((kTextBytes >> c) & 1u) != 0; };
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    // Sets a byte's high bit when the byte is below 0x0E (and may set it for
    // a byte just above a borrowing one): a test that never misses.
    if (((word - kOnes * 0x0E) & ~word & kHighs) == 0) continue;
    for (size_t k = i; k < i + 8; ++k)
      if (isText(static_cast<unsigned char>(bytes[k]))) return true;
  }
  for (; i < n; ++i)
    if (isText(static_cast<unsigned char>(bytes[i]))) return true;
  return false;
}
}  // namespace

bool holdsMessageText(const std::array<std::string_view, 4>& fields) {
  // As read from a packet the three fields lie back to back with their
  // NULs between them (a NUL is no text byte): one pass takes them all.
  const char* first = fields[0].data();
  auto nulThen = [](std::string_view a, std::string_view b) {
    return a.data() != nullptr && b.data() == a.data() + a.size() + 1 && a.data()[a.size()] == '\0';
  };
  if (nulThen(fields[0], fields[1]) && nulThen(fields[1], fields[2]))
    return holdsTextByte(first, static_cast<size_t>(fields[2].data() + fields[2].size() - first));
  for (size_t i = 0; i < 3; ++i)
    if (holdsTextByte(fields[i].data(), fields[i].size())) return true;
  return false;
}

void storeMessageStrings(Message& message, const std::array<std::string_view, 4>& fields) {
  size_t total = 0;
  for (std::string_view field : fields) total += field.size() + 1;
  // The body comes last, so it begins where the other three and their NULs
  // end; the area is found in the body as given and placed in the buffer.
  message.areaPlace = areaPlaceIn(fields[3], total - fields[3].size() - 1);
  std::string buffer;
  buffer.reserve(total);
  auto nulThen = [](std::string_view a, std::string_view b) {
    return b.data() == a.data() + a.size() + 1 && a.data()[a.size()] == '\0';
  };
  if (nulThen(fields[0], fields[1]) && nulThen(fields[1], fields[2]) &&
      nulThen(fields[2], fields[3])) {
    // As read from the packet: the strings and their NULs lie back to back in
    // the input, so one copy takes them all but the body's NUL, which is
    // added (the fields need not come from a stream that holds it).
    buffer.append(fields[0].data(), total - 1);
    buffer.push_back('\0');
  } else {
    for (std::string_view field : fields) {
      buffer.append(field);
      buffer.push_back('\0');
    }
  }
  message.strings = std::move(buffer);
}

int readPacked(Message& message, InputStream& in) {
  message.strings.reset();
  // A short read keeps the rest of the header as it was.
  in.read(message.header.bytes.data(), MessageHeader::kSize);

  uint16_t type = message.header.type();
  if (type == 0) return 0;
  if (type != 2) {
    errno = kInvalidMessageHeader;
    return 1;
  }

  char* date = message.header.dateTime();
  size_t n = strnlen(date, MessageHeader::kDateSize - 1);
  if (n == 19 && date[19] == '\0') {
    // The standard form; its characters are not checked here.
  } else if (n == 18 && matchesOneBlankDatePattern(std::string_view(date, 18))) {
    // One blank before the time leaves the field a byte short: the 20th byte
    // read is the to-name's first. Give it back and widen the date to the
    // standard form with two blanks.
    if (in.good() && !in.unget()) in.markBad();
    std::memmove(date + 10, date + 9, 9);
    date[19] = '\0';
  } else {
    reject(message, kGrungedDate);
    return 1;
  }

  std::array<std::string_view, 4> fields;
  if (!readMessageStrings(in, fields) || holdsMessageText(fields)) {
    reject(message, kInvalidMessage);
    return 1;
  }
  if (fields[0].size() > kMaxNameLength) {
    reject(message, kLongToName);
    return 1;
  }
  if (fields[1].size() > kMaxNameLength) {
    reject(message, kLongFromName);
    return 1;
  }
  if (fields[2].size() > kMaxSubjectLength) {
    reject(message, kLongSubject);
    return 1;
  }
  storeMessageStrings(message, fields);
  return 0;
}

int writePacked(const Message& message, OutputFile& out) {
  out.write(message.header.bytes.data(), MessageHeader::kSize);
  if (message.strings) out.write(*message.strings);
  return out.failed() ? 1 : 0;
}
