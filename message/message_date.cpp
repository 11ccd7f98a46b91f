#include "message/message_date.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <span>

#include "base/ascii_case.h"
#include "message/message.h"

namespace {
// The patterns are tested character by character rather than with a regular
// expression engine: they run for every message read after garbage, and the
// direct test is exactly the language of
//   [0-3][0-9] \(Jan\|...\|Dec\) [0-9][0-9] \?[0-2][0-9]:[0-5][0-9]:[0-5][0-9]
// (the one-blank form without the optional blank), matched at the start.
bool inRange(char c, char low, char high) { return c >= low && c <= high; }

bool isMonthName(std::string_view name) {
  for (std::string_view month : MonthNames)
    if (name == month) return true;
  return false;
}

// "dd Mon yy" and the blank after it: the first 10 characters of both forms.
bool matchesDayMonthYear(std::string_view t) {
  return t.size() >= 10 && inRange(t[0], '0', '3') && inRange(t[1], '0', '9') && t[2] == ' ' &&
         isMonthName(t.substr(3, 3)) && t[6] == ' ' && inRange(t[7], '0', '9') &&
         inRange(t[8], '0', '9') && t[9] == ' ';
}

// "hh:mm:ss" at the start of t.
bool matchesTime(std::string_view t) {
  return t.size() >= 8 && inRange(t[0], '0', '2') && inRange(t[1], '0', '9') && t[2] == ':' &&
         inRange(t[3], '0', '5') && inRange(t[4], '0', '9') && t[5] == ':' &&
         inRange(t[6], '0', '5') && inRange(t[7], '0', '9');
}

// Reads the date text the way a scanf of "%d%*c%3c%*c%d %d%*c%d%*c%d" would:
// the first field that cannot be read ends the reading, and it and every
// field after it keep their initial values. Those are fixed (0 for numbers,
// an unknown month name) so that a date with unreadable digits always gets
// the same time value.
class DateScanner {
 public:
  explicit DateScanner(std::string_view text) : text_(text) {}

  // Optional white space, optional sign, at least one digit. Values beyond
  // 32 bits saturate instead of overflowing.
  bool readInt(int32_t& out) {
    if (failed_) return false;
    while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
    size_t p = pos_;
    bool negative = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
    if (p >= text_.size() || !inRange(text_[p], '0', '9')) return fail();
    int64_t value = 0;
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; p < text_.size() && inRange(text_[p], '0', '9'); ++p)
      value = std::min(value * 10 + (text_[p] - '0'), kLimit);
    if (negative) value = -value;
    value = std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int32_t>::max());
    out = static_cast<int32_t>(value);
    pos_ = p;
    return true;
  }

  bool skipOne() {
    if (failed_ || pos_ >= text_.size()) return fail();
    ++pos_;
    return true;
  }

  bool readChars(std::string_view& out, size_t n) {
    if (failed_ || text_.size() - pos_ < n) return fail();
    out = text_.substr(pos_, n);
    pos_ += n;
    return true;
  }

  void skipBlank() {
    if (!failed_ && pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

 private:
  static bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  bool fail() {
    failed_ = true;
    return false;
  }

  std::string_view text_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// Month 0 to 11 of a name, without regard to case; unknown names are December.
int monthIndex(std::string_view name) {
  if (name.size() != 3) return 11;
  // The three letters, lower-cased, as one number compared with the names'.
  auto packed = [](std::string_view n) {
    return static_cast<uint32_t>(static_cast<unsigned char>(asciiLower(n[0]))) |
           static_cast<uint32_t>(static_cast<unsigned char>(asciiLower(n[1]))) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(asciiLower(n[2]))) << 16;
  };
  static const std::array<uint32_t, 12> kPackedNames = [&packed] {
    std::array<uint32_t, 12> names{};
    for (size_t i = 0; i < names.size(); ++i) names[i] = packed(MonthNames[i]);
    return names;
  }();
  const uint32_t key = packed(name);
  for (size_t i = 0; i < kPackedNames.size(); ++i)
    if (kPackedNames[i] == key) return static_cast<int>(i);
  return 11;
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar
// (month 1 to 12), valid for any year that fits the arithmetic.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Seconds west of UTC of the local zone's standard time. Daylight saving is
// deliberately left out, so that dates sort the same all year round.
long standardOffsetWest() {
  static const long offset = [] {
    tzset();
    return timezone;
  }();
  return offset;
}
}  // namespace

std::optional<std::string> correctedDate(std::string_view text) {
  size_t pos = 0;
  auto blanks = [&] {
    const size_t from = pos;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    return pos > from;
  };
  // A run of digits, all of it, whose length is one of the two given.
  auto number = [&](size_t shortest, size_t longest, int& value) {
    const size_t from = pos;
    value = 0;
    while (pos < text.size() && inRange(text[pos], '0', '9') && pos - from < 5)
      value = value * 10 + (text[pos++] - '0');
    const size_t digits = pos - from;
    return digits == shortest || digits == longest;
  };
  auto word = [&](std::span<const std::string_view> names) {
    for (std::string_view name : names) {
      if (text.substr(pos).starts_with(name)) {
        pos += name.size();
        return name;
      }
    }
    return std::string_view();
  };
  static constexpr std::array<std::string_view, 7> kWeekdays{"Mon", "Tue", "Wed", "Thu",
                                                             "Fri", "Sat", "Sun"};

  if (!word(kWeekdays).empty() && !blanks()) return std::nullopt;
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!number(1, 2, day) || !blanks()) return std::nullopt;
  std::string_view month = word(MonthNames);
  if (month.empty() || !blanks()) return std::nullopt;
  if (!number(2, 4, year) || !blanks()) return std::nullopt;
  if (!number(1, 2, hour) || pos == text.size() || text[pos++] != ':') return std::nullopt;
  if (!number(2, 2, minute)) return std::nullopt;
  if (pos < text.size()) {
    if (text[pos++] != ':' || !number(2, 2, second)) return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return std::nullopt;

  // Every value is checked to lie within 0 to 99 above, so two digits each;
  // written digit by digit rather than with a format the compiler cannot
  // bound.
  auto twoDigits = [](int value) {
    return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
  };
  return twoDigits(day) + ' ' + std::string(month.substr(0, 3)) + ' ' + twoDigits(year % 100) +
         "  " + twoDigits(hour) + ':' + twoDigits(minute) + ':' + twoDigits(second);
}

bool matchesDatePattern(std::string_view text) {
  if (!matchesDayMonthYear(text)) return false;
  size_t timeStart = text.size() > 10 && text[10] == ' ' ? 11 : 10;
  return matchesTime(text.substr(timeStart));
}

bool matchesOneBlankDatePattern(std::string_view text) {
  return matchesDayMonthYear(text) && matchesTime(text.substr(10));
}

namespace {
// The standard form "DD Mon YY  HH:MM:SS", which nearly every message has,
// read at its fixed places; the values are those the scan below reads from
// it. False for any other text.
bool readStandardDate(std::string_view text, int32_t& day, int& month, int32_t& year,
                      int32_t& hour, int32_t& minute, int32_t& second) {
  if (text.size() != 19 || text[2] != ' ' || text[6] != ' ' || text[9] != ' ' || text[10] != ' ' ||
      text[13] != ':' || text[16] != ':')
    return false;
  auto two = [&text](size_t at, int32_t& value) {
    const char a = text[at], b = text[at + 1];
    if (!inRange(a, '0', '9') || !inRange(b, '0', '9')) return false;
    value = (a - '0') * 10 + (b - '0');
    return true;
  };
  if (!two(0, day) || !two(7, year) || !two(11, hour) || !two(14, minute) || !two(17, second))
    return false;
  month = monthIndex(text.substr(3, 3));
  return true;
}
}  // namespace

uint32_t messageTime(const Message& message) {
  const char* field = message.header.dateTime();
  std::string_view text(field, strnlen(field, MessageHeader::kDateSize));

  int32_t day = 0, year = 0, hour = 0, minute = 0, second = 0;
  int month = 0;
  if (readStandardDate(text, day, month, year, hour, minute, second)) {
    const int64_t days = daysFromCivil(int64_t{1900} + year, month + 1, 1) + day - 1;
    const int64_t seconds = days * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 + second +
                            standardOffsetWest();
    return static_cast<uint32_t>(static_cast<uint64_t>(seconds));
  }
  std::string_view monthName;
  DateScanner scan(text);
  scan.readInt(day);
  scan.skipOne();
  scan.readChars(monthName, 3);
  scan.skipOne();
  scan.readInt(year);
  scan.skipBlank();
  scan.readInt(hour);
  scan.skipOne();
  scan.readInt(minute);
  scan.skipOne();
  scan.readInt(second);

  if (day < 0 || year < 0 || hour < 0 || minute < 0 || second < 0)
    return std::numeric_limits<uint32_t>::max();

  // Out-of-range fields carry over as in the calendar: day 0 is the last day
  // of the month before, hour 24 the next midnight. The true count is taken
  // modulo 2^32, so years 1900 to 1969 wrap to large values.
  int64_t days = daysFromCivil(int64_t{1900} + year, monthIndex(monthName) + 1, 1) + day - 1;
  int64_t seconds = days * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 + second +
                    standardOffsetWest();
  return static_cast<uint32_t>(static_cast<uint64_t>(seconds));
}
