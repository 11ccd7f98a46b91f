// Message dates: the date patterns of the packed-message date field and the
// conversion of a date text into the unsigned 32-bit time value by which
// messages are sorted.
#ifndef VANDRY_MESSAGE_MESSAGE_DATE_H_
#define VANDRY_MESSAGE_MESSAGE_DATE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Message;

// "dd Mon yy  hh:mm:ss" with one or two blanks before the time, matched at the
// start of text.
bool matchesDatePattern(std::string_view text);
// The 18-character form with exactly one blank before the time.
bool matchesOneBlankDatePattern(std::string_view text);

// The standard form "DD Mon YY  HH:MM:SS" (19 characters) of a date written
// another readable way: an optional weekday (Mon to Sun) and blanks, a day
// of one or two digits, blanks, a month name as in the standard form,
// blanks, a year of two or four digits, blanks, and the time as H:MM or
// HH:MM with optional :SS, the whole text and nothing else. Day 1 to 31,
// hour 0 to 23, minutes and seconds 0 to 59; missing seconds are 00 and a
// four-digit year keeps its last two digits. Nothing when the text is not
// such a date.
std::optional<std::string> correctedDate(std::string_view text);

// Seconds since 1970 of the message's date as local standard time, modulo
// 2^32; all ones when a field is negative.
uint32_t messageTime(const Message& message);

#endif  // VANDRY_MESSAGE_MESSAGE_DATE_H_
