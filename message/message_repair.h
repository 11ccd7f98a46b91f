// The repairing and garbage-skipping readers: mend damaged dates and
// over-long names and subjects, skip bytes that do not begin a message, and
// record every change in the packet's region list.
#ifndef VANDRY_MESSAGE_MESSAGE_REPAIR_H_
#define VANDRY_MESSAGE_MESSAGE_REPAIR_H_

#include "message/message.h"
#include "message/region_list.h"

class InputStream;

// Reads like readPacked, but repairs instead of rejecting where it can.
int readRepaired(Message& message, InputStream& in, RegionList& regions);

// A plausible message: held, a NUL-terminated date of the strict pattern,
// names and subject within their limits.
bool isValidMessage(const Message& message);

// Reads the next message, repairing it or skipping garbage before it. 0 when
// the record holds a message or the input ended without one; 1 only when no
// message was found and the input has gone bad.
int readSkippingGarbage(Message& message, InputStream& in, RegionList& regions);

#endif  // VANDRY_MESSAGE_MESSAGE_REPAIR_H_
