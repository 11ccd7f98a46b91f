// The repairing and garbage-skipping readers: mend damaged dates and
// over-long names and subjects, skip bytes that do not begin a message, and
// record every change in the packet's region list.
#ifndef VANDRY_MESSAGE_MESSAGE_REPAIR_H_
#define VANDRY_MESSAGE_MESSAGE_REPAIR_H_

#include "message/message.h"
#include "message/region_list.h"

class InputStream;

// Reads like readPacked, but repairs instead of rejecting where it can: a
// one-blank date gains its blank, a grunged date of 7 to 20 date characters
// (18 only when not the one-blank form) is rewritten in the standard form
// when its values can be read (correctedDate) and becomes
// "01 Jan 80  00:00:00" otherwise, over-long names and subjects are cut.
// A body cut by the end of the input, names or subject holding message text,
// and a mended message with an empty string are rejected (code 41); other
// dates give code 42. Every repair is appended to regions, also when the read
// fails afterwards. Meant for the place where readPacked just failed.
int readRepaired(Message& message, InputStream& in, RegionList& regions);

// A plausible message: held, a NUL-terminated date of the strict pattern,
// names and subject within their limits.
bool isValidMessage(const Message& message);

// Reads the next message, repairing it or skipping garbage before it. 0 when
// the record holds a message or the input ended without one; 1 only when no
// message was found and the input has gone bad. When the input ends inside a
// message, everything from the start of the read to the end of the input is
// one "removed garbage" region.
int readSkippingGarbage(Message& message, InputStream& in, RegionList& regions);

#endif  // VANDRY_MESSAGE_MESSAGE_REPAIR_H_
