#include "split/split_kludge.h"

#include <cstring>

#include "base/month_names.h"

namespace {

constexpr std::string_view kMark = "\x01SPLIT: ";
constexpr size_t kAddressColumn = 28;
constexpr size_t kNumberColumn = 40;
constexpr size_t kCountColumn = 49;
// The number reads never look past this many bytes from the kludge mark.
constexpr size_t kReadBound = 66;

std::string lineTemplate() {
  std::string line = "\x01SPLIT:";
  line.append(20, ' ');
  line += '@';
  line.append(24, ' ');
  line.append(11, '+');
  line += "\r\n";
  return line;
}

// Writes text over the line from column on, never past its last byte.
void writeAt(std::string& line, size_t column, std::string_view text) {
  if (column >= line.size()) return;
  line.replace(column, std::min(text.size(), line.size() - column), text.substr(0, line.size() - column));
}

// Skips blanks, then reads decimal digits up to end. Nothing when there is no
// digit; the value wraps as an unsigned 32-bit number.
std::optional<uint32_t> readNumber(std::string_view text, size_t& pos, size_t end) {
  while (pos < end && text[pos] == ' ') ++pos;
  if (pos >= end || text[pos] < '0' || text[pos] > '9') return std::nullopt;
  uint32_t value = 0;
  while (pos < end && text[pos] >= '0' && text[pos] <= '9') value = value * 10 + static_cast<uint32_t>(text[pos++] - '0');
  return value;
}

// The first " * Origin:" in the body. Found by its rare "*": a search led
// by its blank would stop at every word of the text.
size_t findOrigin(std::string_view body) {
  constexpr std::string_view kOrigin = " * Origin:";
  for (size_t star = 1; star < body.size();) {
    const void* hit = std::memchr(body.data() + star, '*', body.size() - star);
    if (hit == nullptr) break;
    star = static_cast<size_t>(static_cast<const char*>(hit) - body.data());
    if (body.substr(star - 1).starts_with(kOrigin)) return star - 1;
    ++star;
  }
  return std::string_view::npos;
}

uint16_t headerWord(const Message& message, size_t offset) {
  return static_cast<uint16_t>(message.header.bytes[offset] | (message.header.bytes[offset + 1] << 8));
}

}  // namespace

namespace SplitKludge {

std::string makeLine(time_t splitTime, uint16_t net, uint16_t node, uint32_t messageNumber) {
  static const std::string kTemplate = lineTemplate();
  std::string line = kTemplate;
  struct tm local {};
  localtime_r(&splitTime, &local);
  // Formatted by hand: the month names are English whatever the locale.
  char date[32];
  std::snprintf(date, sizeof date, "%2d %s %02d %02d:%02d:%02d", local.tm_mday,
                std::string(MonthNames[static_cast<size_t>(local.tm_mon) % 12]).c_str(),
                (local.tm_year % 100 + 100) % 100, local.tm_hour, local.tm_min, local.tm_sec);
  writeAt(line, kIdColumn, date);
  writeAt(line, kAddressColumn, std::to_string(net) + "/" + std::to_string(node));
  writeAt(line, kNumberColumn, std::to_string(messageNumber));
  return line;
}

void numberPart(Message& part, uint32_t partNumber, uint32_t partCount) {
  if (!part.strings) return;
  std::string_view body = part.body();
  size_t from = 0;
  if (isAreaLine(body)) {
    from = body.find('\r');
    if (from == std::string_view::npos) return;
  }
  size_t at = body.find(kMark, from);
  if (at == std::string_view::npos) return;
  char field[16];
  int n = std::snprintf(field, sizeof field, "%02u/%02u", partNumber, partCount);
  size_t column = at + kPartColumn;
  if (n <= 0 || column >= body.size()) return;
  size_t count = std::min(static_cast<size_t>(n), body.size() - column);
  size_t bodyStart = static_cast<size_t>(body.data() - part.strings->data());
  part.strings->replace(bodyStart + column, count, field, count);
}

bool recognise(Message& message) {
  std::string_view body = message.body();
  // The body with its closing NUL must be longer than 62 bytes.
  if (body.size() + 1 <= 62) return false;
  const char* data = body.data();
  const size_t size = body.size();
  uint32_t pluses;
  std::memcpy(&pluses, "++++", 4);
  for (size_t pos = kPlusColumn; pos + 4 <= size; pos += 4) {
    // A word can be "++++" only from a "+" on: memchr skips to the next one
    // and the step resumes at the first word boundary at or after it. Bodies
    // seldom hold a "+", so most messages take one memchr.
    if (data[pos] != '+') {
      const void* plus = std::memchr(data + pos, '+', size - pos);
      if (plus == nullptr) break;
      size_t at = static_cast<size_t>(static_cast<const char*>(plus) - data);
      pos = at + (4 - (at - kPlusColumn) % 4) % 4;
      if (pos + 4 > size) break;
    }
    uint32_t word;
    std::memcpy(&word, data + pos, 4);
    if (word != pluses) continue;
    size_t first = pos;
    for (int back = 0; back < 3 && data[first - 1] == '+'; ++back) --first;
    if (first < kPlusColumn) continue;
    size_t mark = first - kPlusColumn;
    if (std::memcmp(data + mark, kMark.data(), kMark.size()) != 0) continue;
    message.splitId.assign(data + mark + kIdColumn, kIdSize);
    size_t end = std::min(size, mark + kReadBound);
    size_t at = mark + kPartColumn;
    message.partNumber = readNumber(body, at, end).value_or(0);
    at = mark + kCountColumn;
    message.partCount = readNumber(body, at, end).value_or(0);
    return true;
  }
  return false;
}

}  // namespace SplitKludge

NetNode originNetNode(const Message& message) {
  NetNode fromHeader{headerWord(message, 6), headerWord(message, 2)};
  std::string_view body = message.body();
  size_t origin = findOrigin(body);
  if (origin == std::string_view::npos) return fromHeader;
  const void* last = memrchr(body.data() + origin, '(', body.size() - origin);
  if (last == nullptr) return fromHeader;
  size_t paren = static_cast<size_t>(static_cast<const char*>(last) - body.data());
  size_t colon = body.find(':', paren);
  if (colon == std::string_view::npos) return fromHeader;
  size_t pos = colon + 1;
  std::optional<uint32_t> net = readNumber(body, pos, body.size());
  if (pos < body.size()) ++pos;  // the "/" of a well-formed address
  std::optional<uint32_t> node = readNumber(body, pos, body.size());
  return NetNode{net ? static_cast<uint16_t>(*net) : fromHeader.net,
                 node ? static_cast<uint16_t>(*node) : fromHeader.node};
}

std::optional<std::string_view> BodyLineReader::next() {
  if (rest_.empty()) return std::nullopt;
  const void* cr = std::memchr(rest_.data(), '\r', rest_.size());
  if (cr == nullptr) {
    tail_.assign(rest_);
    tail_ += '\r';
    rest_ = {};
    return std::string_view(tail_);
  }
  size_t length = static_cast<size_t>(static_cast<const char*>(cr) - rest_.data()) + 1;
  if (length < rest_.size() && rest_[length] == '\n') ++length;
  std::string_view line = rest_.substr(0, length);
  rest_.remove_prefix(length);
  return line;
}
