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

// The strings after the subject's NUL: the body, its NUL and whatever
// follows (nothing, in a message read from a packet). Found without reading
// the body.
std::string_view afterSubject(const Message& message) {
  if (!message.strings) return {};
  std::string_view rest = *message.strings;
  for (int i = 0; i < 3; ++i) {
    const void* nul = std::memchr(rest.data(), 0, rest.size());
    if (nul == nullptr) return {};
    rest.remove_prefix(static_cast<size_t>(static_cast<const char*>(nul) - rest.data()) + 1);
  }
  return rest;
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
  const std::string_view rest = afterSubject(part);
  size_t from = 0;
  if (isAreaLine(rest)) {
    from = rest.find('\r');
    if (from == std::string_view::npos) return;
  }
  const size_t at = rest.find(kMark, from);
  if (at == std::string_view::npos) return;
  // The line must lie in the body, which ends at its NUL; only the bytes up
  // to the part field are looked at for it.
  char field[16];
  int n = std::snprintf(field, sizeof field, "%02u/%02u", partNumber, partCount);
  const size_t column = at + kPartColumn;
  const size_t reach = std::min(rest.size(), column + std::max(n, 0));
  const void* nul = std::memchr(rest.data(), 0, reach);
  const size_t bodyEnd = nul ? static_cast<size_t>(static_cast<const char*>(nul) - rest.data()) : reach;
  if (n <= 0 || column >= bodyEnd) return;
  const size_t count = std::min(static_cast<size_t>(n), bodyEnd - column);
  const size_t offset = static_cast<size_t>(rest.data() - part.strings->data()) + column;
  part.strings->replace(offset, count, field, count);
}

bool recognise(Message& message) {
  // The body ends at the first NUL after the subject. It is looked for only
  // as far as the search has come, so that the body is read once.
  const std::string_view rest = afterSubject(message);
  const char* data = rest.data();
  size_t size = rest.size();  // the body's length once its NUL has been met
  size_t clean = 0;           // no NUL before this
  auto bodyReaches = [&](size_t end) {
    if (end <= clean) return true;
    const size_t upto = std::min(end, size);
    const void* nul = std::memchr(data + clean, 0, upto - clean);
    if (nul != nullptr) {
      size = clean = static_cast<size_t>(static_cast<const char*>(nul) - data);
      return false;
    }
    clean = upto;
    return end <= size;
  };
  // The body with its closing NUL must be longer than 62 bytes.
  if (!bodyReaches(62)) return false;
  uint32_t pluses;
  std::memcpy(&pluses, "++++", 4);
  for (size_t pos = kPlusColumn; bodyReaches(pos + 4); pos += 4) {
    // A word can be "++++" only from a "+" on: memchr skips to the next one
    // and the step resumes at the first word boundary at or after it. Bodies
    // seldom hold a "+", so most messages take one memchr.
    if (data[pos] != '+') {
      const void* plus = std::memchr(data + pos, '+', size - pos);
      if (plus == nullptr) break;
      size_t at = static_cast<size_t>(static_cast<const char*>(plus) - data);
      pos = at + (4 - (at - kPlusColumn) % 4) % 4;
      if (!bodyReaches(pos + 4)) break;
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
    size_t end = mark + kReadBound;
    if (!bodyReaches(end)) end = std::min(end, size);
    size_t at = mark + kPartColumn;
    message.partNumber = readNumber(rest, at, end).value_or(0);
    at = mark + kCountColumn;
    message.partCount = readNumber(rest, at, end).value_or(0);
    return true;
  }
  return false;
}

}  // namespace SplitKludge

NetNode originNetNode(const Message& message) { return originNetNode(message, message.body()); }

NetNode originNetNode(const Message& message, std::string_view body) {
  NetNode fromHeader{headerWord(message, 6), headerWord(message, 2)};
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
