// Splitting a message that is longer than the split limit into numbered
// parts, each carrying a SPLIT line, and writing them where the whole
// message would have stood.
//
// Each part holds the names, the subject (from part 2 on with the part
// number in front), the area line, the SPLIT line, in part 1 only the
// message-id lines, the header kludges, the gateway address lines, as many
// text lines as stay 100 bytes clear of the limit, and the trailer (kludges
// and tear, origin and seen-by lines found after the first text line). Lines
// are never cut, and a message is split only when joining its parts gives
// it back: a message that would need a 100th part, whose fixed lines alone
// reach the limit, where a text line does not fit into a part beside that
// part's fixed lines, or whose parts (read and joined as this program joins
// parts that arrive) would not give back every line in its place, is
// written whole, unchanged.
#ifndef VANDRY_SPLIT_MESSAGE_SPLIT_H_
#define VANDRY_SPLIT_MESSAGE_SPLIT_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "message/message.h"

constexpr uint32_t kMostParts = 99;

// The parts of the message, split by the limit (compared with
// stringsLength) and numbered with messageNumber in their SPLIT line; no
// parts when the message is not to be split after all.
std::vector<Message> splitMessage(const Message& message, uint32_t limit, uint32_t messageNumber);

// Builds the parts of a message over the limit, numbered with
// messageNumber in their SPLIT line, checks that they join back, and hands
// them to sink one at a time; sink returns false to stop. The parts are
// built once and held together until handed out, so memory is about the
// size of the message again. Returns the number of parts the message splits into; 0
// (sink not called) when it is within the limit or is to be written whole.
uint32_t splitIntoParts(const Message& message, uint32_t limit, uint32_t messageNumber,
                        const std::function<bool(Message&&)>& sink);

#endif  // VANDRY_SPLIT_MESSAGE_SPLIT_H_
