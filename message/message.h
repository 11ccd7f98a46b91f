// Message: one FTS-0001 packed message in memory, with the plain reader and
// the writer, the area rule and the keyword tables of message lines.
//
// The 34-byte header is kept exactly as read. The four strings (to-name,
// from-name, subject, body) are held back to back in one buffer, each with
// its NUL, allocated once by the reader and moved, never copied, afterwards.
// The area is a place in that buffer, not a text of its own, so reading a
// message allocates nothing more, however long the echo tag.
#ifndef VANDRY_MESSAGE_MESSAGE_H_
#define VANDRY_MESSAGE_MESSAGE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/month_names.h"
#include "message/message_error.h"

class InputStream;
class OutputFile;

struct MessageHeader {
  static constexpr size_t kSize = 34;
  static constexpr size_t kDateOffset = 14;
  static constexpr size_t kDateSize = 20;

  uint16_t type() const { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }
  void setType(uint16_t t) {
    bytes[0] = static_cast<uint8_t>(t & 0xff);
    bytes[1] = static_cast<uint8_t>(t >> 8);
  }
  // The 20-byte date field.
  char* dateTime() { return reinterpret_cast<char*>(bytes.data() + kDateOffset); }
  const char* dateTime() const { return reinterpret_cast<const char*>(bytes.data() + kDateOffset); }

  std::array<uint8_t, kSize> bytes{};
};

struct Message {
  // Type 3 is the mark of a record that holds no message.
  Message() { header.setType(3); }

  // Holds a message: the strings are present and the type is 2.
  bool isHeld() const { return strings.has_value() && header.type() == 2; }

  uint32_t stringsLength() const { return strings ? static_cast<uint32_t>(strings->size()) : 0; }
  std::string_view toName() const { return field(0); }
  std::string_view fromName() const { return field(1); }
  std::string_view subject() const { return field(2); }
  std::string_view body() const { return field(3); }

  // The echomail area, or "NETMAIL". Empty for a record that holds no
  // strings.
  std::string_view area() const {
    if (!strings) return {};
    if (areaPlace.start == kNetmailArea) return kNetmail;
    if (areaPlace.start > strings->size() || areaPlace.length > strings->size() - areaPlace.start)
      return {};
    return std::string_view(*strings).substr(areaPlace.start, areaPlace.length);
  }
  // Takes the area from the body by the area rule (findArea).
  void setAreaFromBody();
  // Takes the area of source, another message whose body begins the way this
  // one's does up to the end of the area name (the message a part is split
  // from, the part 1 a message is joined from): netmail stays netmail and an
  // echo area is the same name at the same place in the body, whatever the
  // names and subject before it. Where this body does not hold that name
  // there, the area comes from this body.
  void setAreaLike(const Message& source);

  static constexpr std::string_view kNetmail = "NETMAIL";
  static constexpr size_t kNetmailArea = SIZE_MAX;
  // Where area() stands in strings: an offset and a length, which stay right
  // however the Message moves, as long as the strings go with it. start is
  // kNetmailArea for netmail, which needs no place.
  struct AreaPlace {
    size_t start = 0;
    size_t length = 0;
  };
  AreaPlace areaPlace;
  uint32_t partNumber = 0;   // set only for parts of a split message
  uint32_t partCount = 0;
  std::string splitId;
  // to-name, from-name, subject and body, each followed by its NUL.
  std::optional<std::string> strings;
  MessageHeader header;

 private:
  std::string_view field(int index) const;
  // Where the body begins in strings: after three strings and their NULs.
  size_t bodyStart() const;
};

// Limits of the name and subject fields, NUL not counted.
constexpr size_t kMaxNameLength = 36;
constexpr size_t kMaxSubjectLength = 72;

// Keyword tables of message lines. A line or name matches a table when it
// begins with one of the entries (case-sensitive).
inline constexpr std::array<std::string_view, 3> GatewayNames{"uucp", "UUCP", "Uucp"};
inline constexpr std::array<std::string_view, 3> AddressLinePrefixes{"to:", "To:", "TO:"};
inline constexpr std::array<std::string_view, 2> IdentityKludges{"\x01" "EID", "\x01" "MSGID"};
inline constexpr std::array<std::string_view, 4> TrailerLinePrefixes{"SEEN-BY:", "--- ", "---\r",
                                                                     " * Origin:"};

// True when text begins with one of the table's entries.
bool startsWithEntry(std::string_view text, std::span<const std::string_view> table);

// Reads one packed message from the stream's position. Returns 0 when a
// message was read and also when the closing zero type word was read (then
// the record is not held); 1 with errno set to a message error on failure.
int readPacked(Message& message, InputStream& in);

// Writes the header and the strings. Returns 1 when the file is in a failed
// state afterwards, else 0.
int writePacked(const Message& message, OutputFile& out);

// The area named by a body that starts "AREA:" and holds a CR (a view into
// body), else "NETMAIL".
std::string_view findArea(std::string_view body);

// Shared by the plain and the repairing reader.
//
// Reads to-name, from-name, subject and body, each up to its NUL. False when
// the input ends before the body's NUL: the message was cut off by the end
// of the file (a packet still being written, or a broken transfer), and
// taking what there is would file it shortened and lose what followed. The
// views point into the stream's buffer.
bool readMessageStrings(InputStream& in, std::array<std::string_view, 4>& fields);
// True when the to-name, from-name or subject holds a CR, an LF or a 0x01
// byte. Peers never write these in names and subjects; they mean the fields
// slid (a NUL lost after a name) and a field holds message text.
bool holdsMessageText(const std::array<std::string_view, 4>& fields);
// Sets the area from the body and puts the four strings, each with its NUL, into
// one newly allocated buffer.
void storeMessageStrings(Message& message, const std::array<std::string_view, 4>& fields);

#endif  // VANDRY_MESSAGE_MESSAGE_H_
