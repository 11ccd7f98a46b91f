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
// (18 only when not the one-blank form) becomes "01 Jan 80  00:00:00",
// over-long names and subjects are
// cut. A mended message with an empty string is rejected (code 41); other
// dates give code 42. Every repair is appended to regions, also when the read
// fails afterwards. Meant for the place where readPacked just failed.
int readRepaired(Message& message, InputStream& in, RegionList& regions);

// A plausible message: held, a NUL-terminated date of the strict pattern,
// names and subject within their limits.
bool isValidMessage(const Message& message);

// Reads the next message, repairing it or skipping garbage before it. 0 when
// the record holds a message or the input ended without one; 1 only when no
// message was found and the input has gone bad.
int readSkippingGarbage(Message& message, InputStream& in, RegionList& regions);

#endif  // VANDRY_MESSAGE_MESSAGE_REPAIR_H_
