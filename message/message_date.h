// Message dates: the date patterns of the packed-message date field and the
// conversion of a date text into the unsigned 32-bit time value by which
// messages are sorted.
#ifndef VANDRY_MESSAGE_MESSAGE_DATE_H_
#define VANDRY_MESSAGE_MESSAGE_DATE_H_

#include <cstdint>
#include <string_view>

struct Message;

// "dd Mon yy  hh:mm:ss" with one or two blanks before the time, matched at the
// start of text.
bool matchesDatePattern(std::string_view text);
// The 18-character form with exactly one blank before the time.
bool matchesOneBlankDatePattern(std::string_view text);

// Seconds since 1970 of the message's date as local standard time, modulo
// 2^32; all ones when a field is negative.
uint32_t messageTime(const Message& message);

#endif  // VANDRY_MESSAGE_MESSAGE_DATE_H_
