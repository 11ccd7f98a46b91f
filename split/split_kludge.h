// The SPLIT kludge line that names the set a part of a split message belongs
// to, and what splitting and joining both take a body apart with: the body
// line reader and the classes of lines.
//
// A SPLIT line is 65 bytes, columns counted from the 0x01:
//   0x01 "SPLIT: " date(8-25) " @" net/node(28-39) number(40-44) " "
//   part/count(46-50) " " eleven "+"(52-62) CR LF
// Columns 8 to 44 are the set's identifier, the key under which arriving
// parts are collected until their set is complete.
#ifndef VANDRY_SPLIT_SPLIT_KLUDGE_H_
#define VANDRY_SPLIT_SPLIT_KLUDGE_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "message/message.h"

namespace SplitKludge {

constexpr size_t kLineSize = 65;
constexpr size_t kIdColumn = 8;
constexpr size_t kIdSize = 37;
constexpr size_t kPartColumn = 46;
constexpr size_t kPlusColumn = 52;

// The SPLIT line for a message split at splitTime (local time, English month
// names whatever the locale), with the part field left blank.
std::string makeLine(time_t splitTime, uint16_t net, uint16_t node, uint32_t messageNumber);

// Writes "NN/MM" (1 to 99 each) into the part field of the part's first
// SPLIT line. The search starts after an area line, so that an area line
// that happens to hold the kludge's text is never written into. A body
// without a SPLIT line is left alone.
void numberPart(Message& part, uint32_t partNumber, uint32_t partCount);

// Whether the message is a part: its body holds 0x01 "SPLIT: " with a run of
// "+" starting 52 bytes later. If so sets splitId, partNumber and partCount
// (a place without digits gives 0); otherwise leaves them alone. Runs on
// every message read while splitting is on, so it steps four bytes at a time
// looking for "++++" (skipping with memchr to the next "+") and looks at the
// line only on a hit.
bool recognise(Message& message);

}  // namespace SplitKludge

struct NetNode {
  uint16_t net;
  uint16_t node;
};

// The net and node for the SPLIT line: from the address in parentheses on
// the origin line, else (or where a number is missing) the header's own.
NetNode originNetNode(const Message& message);
// The same for a caller that has found the message's body already.
NetNode originNetNode(const Message& message, std::string_view body);

// Gives a message body line by line, each with its end: CR, or CR LF when an
// LF follows the CR. An LF without a CR before it stays inside its line.
// Text after the last CR is given as a last line with a CR added, so that
// splitting and joining never lose it.
class BodyLineReader {
 public:
  explicit BodyLineReader(const Message& message) : rest_(message.body()) {}
  explicit BodyLineReader(std::string_view body) : rest_(body) {}

  // The next line; the view stays valid as long as the message and the
  // reader do.
  std::optional<std::string_view> next();

 private:
  std::string_view rest_;
  std::string tail_;
};

// Line classes, by case-sensitive prefix; lines are tested with their ends.
// Every line of a message that is split or joined is tested, so the first
// byte rules out most lines before any prefix is compared.
inline bool isAreaLine(std::string_view firstLine) { return firstLine.starts_with("AREA:"); }
inline bool isGatewayMessage(const Message& message) {
  return startsWithEntry(message.toName(), GatewayNames);
}
inline bool isAddressLine(std::string_view line) {
  return !line.empty() && (line[0] == 't' || line[0] == 'T') &&
         startsWithEntry(line, AddressLinePrefixes);
}
inline bool isKludgeLine(std::string_view line) { return !line.empty() && line[0] == '\x01'; }
inline bool isIdentityLine(std::string_view line) {
  return isKludgeLine(line) && startsWithEntry(line, IdentityKludges);
}
inline bool isTrailerLine(std::string_view line) {
  return !line.empty() && (line[0] == 'S' || line[0] == '-' || line[0] == ' ') &&
         startsWithEntry(line, TrailerLinePrefixes);
}

// The pieces a body is taken apart into, by the classes above: splitting
// repeats them in every part, joining keeps part 1's where they stand.
enum class Piece { kArea, kGateway, kIdentity, kHeaderKludge, kText, kTrailer };

// Sorts the lines of one body, given in order, into pieces: the first line
// may be the area line; address lines of a gateway message count only before
// the first text line; message-id lines are told apart from other kludges;
// kludge and trailer lines are header kludges before the first text line and
// trailer after it.
class LineSorter {
 public:
  explicit LineSorter(bool gateway) : gateway_(gateway) {}

  Piece sort(std::string_view line) {
    const bool first = first_;
    first_ = false;
    if (first && isAreaLine(line)) return Piece::kArea;
    if (!textSeen_ && gateway_ && isAddressLine(line)) return Piece::kGateway;
    if (isIdentityLine(line)) return Piece::kIdentity;
    if (isKludgeLine(line) || isTrailerLine(line))
      return textSeen_ ? Piece::kTrailer : Piece::kHeaderKludge;
    textSeen_ = true;
    return Piece::kText;
  }

 private:
  bool gateway_;
  bool first_ = true;
  bool textSeen_ = false;
};

#endif  // VANDRY_SPLIT_SPLIT_KLUDGE_H_
