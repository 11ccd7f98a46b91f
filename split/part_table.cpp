#include "split/part_table.h"

#include <algorithm>
#include <iterator>

#include "split/message_join.h"

namespace {

// The table is made for 5 whenever it is emptied; its walk order decides the
// order in which parts left at the end of a group are written.
constexpr size_t kTableSize = 5;

size_t packedSize(const Message& message) { return MessageHeader::kSize + message.stringsLength(); }

void moveParts(std::vector<Message>& parts, std::vector<Message>& released) {
  released.insert(released.end(), std::make_move_iterator(parts.begin()),
                  std::make_move_iterator(parts.end()));
}

}  // namespace

SplitPartTable::SplitPartTable(size_t byteLimit) : sets_(kTableSize), byteLimit_(byteLimit) {}

bool SplitPartTable::add(Message& message, std::vector<Message>& released) {
  const size_t size = packedSize(message);
  while (bytes_ + size > byteLimit_ && !arrivals_.empty()) releaseOldest(released);

  PartSet& set = sets_.findOrInsert(message.splitId);
  if (set.parts.empty()) {
    set.arrival = nextArrival_++;
    arrivals_.emplace(set.arrival, message.splitId);
  }
  // The part's text is moved, not copied: the record either receives the
  // joined message or is dropped when this returns false.
  Message& stored = set.parts.emplace_back();
  // The area is a place in the strings and goes with them.
  stored.areaPlace = message.areaPlace;
  stored.partNumber = message.partNumber;
  stored.partCount = message.partCount;
  stored.splitId = message.splitId;
  stored.header = message.header;
  stored.strings = std::move(message.strings);
  message.strings.reset();
  set.bytes += size;
  bytes_ += size;
  set.highestNumber = std::max(set.highestNumber, message.partNumber);
  set.numberSum += message.partNumber;
  const uint64_t n = set.parts.size();
  if (message.partCount > n) return false;
  if (set.neverJoins || set.highestNumber != n || set.numberSum != n * (n + 1) / 2) return false;

  std::vector<const Message*> parts;
  parts.reserve(set.parts.size());
  for (const Message& part : set.parts) parts.push_back(&part);
  if (joinParts(message, parts) != 0) {
    set.neverJoins = true;
    return false;
  }
  bytes_ -= set.bytes;
  arrivals_.erase(set.arrival);
  // The key is the message's splitId, which the join left as it was.
  sets_.remove(message.splitId);
  return true;
}

void SplitPartTable::releaseOldest(std::vector<Message>& released) {
  auto oldest = arrivals_.begin();
  const std::string key = std::move(oldest->second);
  arrivals_.erase(oldest);
  PartSet* set = sets_.find(key);
  if (set == nullptr) return;
  moveParts(set->parts, released);
  bytes_ -= set->bytes;
  sets_.remove(key);
}

void SplitPartTable::releaseAll(std::vector<Message>& released) {
  sets_.forEach([&released](const std::string&, PartSet& set) { moveParts(set.parts, released); });
  clear();
}

void SplitPartTable::clear() {
  sets_ = TextHashTable<PartSet>(kTableSize);
  arrivals_.clear();
  bytes_ = 0;
}
