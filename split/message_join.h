// Joining the parts of a split message into the message again.
//
// The joined message holds part 1's names, subject, header and area, then
// from part 1 its area line, message-id lines, the kludges and trailer lines
// before its text, its gateway address lines and its text lines, then the
// text lines of every further part, then part 1's trailer. The first SPLIT
// line of part 1 is dropped; so is everything in later parts that is not
// text: their area line, kludges, trailer lines, and the repeats of part 1's
// gateway address lines (only the repeats: a later part whose text begins
// with a "To:" line of its own keeps it).
#ifndef VANDRY_SPLIT_MESSAGE_JOIN_H_
#define VANDRY_SPLIT_MESSAGE_JOIN_H_

#include <span>
#include <string>
#include <vector>

#include "message/message.h"

// Joins the parts of one set given one at a time in part-number order, so
// that a caller holding one part at a time (the splitter, which joins what
// it is about to write to see that nothing changes) joins exactly as
// joinParts does.
class PartJoiner {
 public:
  // Starts with part 1, reserving room for about expectedSize bytes. False
  // when part 1 has no SPLIT line that starts a line: such parts do not join.
  bool begin(const Message& first, size_t expectedSize);
  // Adds the text lines of the next part.
  void add(const Message& part);
  // The joined strings (names, subject and body, each with its NUL).
  std::string finish();

 private:
  std::string strings_;
  std::string trailer_;
  std::vector<std::string> addressLines_;
};

// Joins the parts (in any order) into joined. 0 when they form a set: parts
// numbered 1 to n, each once, with a SPLIT line starting a line of part 1.
// 1 otherwise, and joined is unchanged. joined may be one of the parts'
// originals (not one of the parts themselves).
int joinParts(Message& joined, std::span<const Message* const> parts);

#endif  // VANDRY_SPLIT_MESSAGE_JOIN_H_
