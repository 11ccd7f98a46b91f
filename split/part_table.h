// SplitPartTable: the parts of split messages that wait for the rest of
// their set. Parts are filed by split id; when a part brings its set to
// parts 1 to n of n, the set is joined into one message. The parts waiting
// take at most a set number of bytes (packed size): a part that would pass
// it first pushes the oldest waiting sets out, so that a feed of sets that
// never complete cannot fill the memory. Whoever holds the table files what
// it hands back (joined messages and released parts) as messages read.
#ifndef VANDRY_SPLIT_PART_TABLE_H_
#define VANDRY_SPLIT_PART_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/text_hash_table.h"
#include "message/message.h"

class SplitPartTable {
 public:
  // A whole 99-part set of 64 KB parts is 6.3 MB.
  static constexpr size_t kDefaultByteLimit = 16 * 1024 * 1024;

  explicit SplitPartTable(size_t byteLimit = kDefaultByteLimit);

  // Files a part that SplitKludge::recognise has just recognised under its
  // splitId. Sets pushed out by the byte bound first are appended to
  // released, set by set, oldest first, each set's parts in arrival order.
  // When the arriving part brings the count of its set up to its partCount
  // and the set joins, message holds the joined message and this returns
  // true. The part's text is moved into the table, not copied: when this
  // returns false, message holds nothing any more.
  bool add(Message& message, std::vector<Message>& released);

  // Appends every part still waiting to released, set by set in table order,
  // and empties the table.
  void releaseAll(std::vector<Message>& released);

  // Drops every waiting part.
  void clear();

  size_t bytes() const { return bytes_; }
  size_t setCount() const { return sets_.count(); }

 private:
  // The parts of one splitId, in order of arrival, and when the set began.
  struct PartSet {
    std::vector<Message> parts;
    uint64_t arrival = 0;
    size_t bytes = 0;
    // Parts numbered 1 to n, each once, have n as their highest number and
    // n(n+1)/2 as their sum; a join is tried only then. A join that failed
    // fails for good (a doubled number or a part 1 without its line stays
    // in the list), so the set is not tried again. Every further part of a
    // set that cannot join thus costs no more than its filing.
    uint32_t highestNumber = 0;
    uint64_t numberSum = 0;
    bool neverJoins = false;
  };

  void releaseOldest(std::vector<Message>& released);

  TextHashTable<PartSet> sets_;
  // The sets waiting, oldest first, for the byte bound.
  std::map<uint64_t, std::string> arrivals_;
  uint64_t nextArrival_ = 0;
  size_t bytes_ = 0;
  size_t byteLimit_;
};

#endif  // VANDRY_SPLIT_PART_TABLE_H_
