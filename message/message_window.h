// MessageWindow: the messages of one packet group held in memory by area,
// written out one whole area at a time when the window is full and all of
// them at the end of the group, each area in arrival, subject-and-date or
// date order. It also keeps the run's message counters.
//
// With a split limit set, every message read is tested for a SPLIT line;
// parts are put aside in the part table until their set is complete and are
// then joined into one message, which is filed like any other. Parts whose
// set is still incomplete at the end of the group are written as they came.
// The parts waiting take at most partTableLimit bytes (packed size): a part
// that would pass it first pushes the oldest waiting sets out into their
// areas, so a feed of sets that never complete cannot fill the memory.
#ifndef VANDRY_MESSAGE_MESSAGE_WINDOW_H_
#define VANDRY_MESSAGE_MESSAGE_WINDOW_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/text_hash_table.h"
#include "message/message.h"
#include "message/region_list.h"
#include "message/slot_max_index.h"

class InputStream;
class PacketWriter;

enum SortOrder : int { kArrivalOrder = 0, kSubjectOrder = 1, kTimeOrder = 2 };

class MessageWindow {
 public:
  using MessageList = std::vector<Message>;
  using ProgressCallback = std::function<void(uint32_t)>;

  // How many times in a row a message read is joined before it is filed as
  // it stands, remaining SPLIT lines and all. A message split again on its
  // way carries two SPLIT lines; ten leave ample room.
  static constexpr uint32_t kMostJoins = 10;

  // A whole 99-part set of 64 KB parts is 6.3 MB.
  static constexpr size_t kDefaultPartTableLimit = 16 * 1024 * 1024;

  MessageWindow(uint32_t windowSize, uint32_t areaTableSize,
                size_t partTableLimit = kDefaultPartTableLimit);

  void setWindowSize(uint32_t size) { windowSize_ = size; }
  void setSplitSize(uint32_t size) { splitSize_ = size; }
  void setSortOrder(int order) { sortOrder_ = order; }
  void setRemoveGarbage(bool on) { removeGarbage_ = on; }
  void setProgress(ProgressCallback callback) { progress_ = std::move(callback); }

  // Drops every held message and waiting part; a non-zero size becomes the
  // size the area table is made for. Counters and lastArea stay.
  void reset(uint32_t areaTableSize);

  // Reads every message of one packet (the stream stands after the packet
  // header), writing areas out through the writer whenever the window is
  // full. Repairs go to regions. 0, or nonzero with errno set.
  int readPacket(InputStream& in, PacketWriter& writer, RegionList& regions);

  // Writes out everything held. 0, or nonzero with errno set by the first
  // failed write (later areas are still written).
  int flushAll(PacketWriter& writer);

  // The messages of one area list in the order they are to be written.
  std::vector<Message*> orderArea(MessageList& list) const;

  // Files a part that SplitKludge::recognise has just recognised under its
  // splitId and, when the arriving part brings the count of its set up to
  // its partCount, tries to join the set into message. True when message now
  // holds the joined message. The part's text is moved into the table, not
  // copied: when this returns false, message holds nothing any more.
  bool addSplitPart(Message& message);

  // Files every part still waiting into its area as a message of its own,
  // set by set in table order, each counting as held and read.
  void releaseSplitParts();

  uint32_t heldCount() const { return heldCount_; }
  uint32_t readCount() const { return readCount_; }
  uint32_t writtenCount() const { return writtenCount_; }
  uint32_t splitMessageCount() const { return splitMessageCount_; }
  uint32_t splitPartCount() const { return splitPartCount_; }
  const std::string& lastArea() const { return lastArea_; }
  // For tests that look at the table; changing it would bypass the index.
  TextHashTable<MessageList>& areaTable() { return areaTable_; }
  size_t partTableBytes() const { return partBytes_; }
  size_t partSetCount() const { return partTable_.count(); }

 private:
  int flushOne(PacketWriter& writer);
  // The area table's slot for area, inserted empty when absent, with the
  // index kept up to date.
  size_t findOrInsertArea(std::string_view area);
  // Removes the area in slot (its key is area) with its list.
  void removeArea(size_t slot, std::string_view area);
  // Makes the index anew from the table, after a reset or a rebuild.
  void reindexAreas();
  int writeOne(PacketWriter& writer, const Message& message);
  int readOne(Message& message, InputStream& in, RegionList& regions);
  void file(Message&& message);
  // Runs a message read through joining; false when it was put aside.
  bool takeThroughJoin(Message& message);
  // Files the parts of the set that began first into their areas.
  void releaseOldestSet();
  struct PartSet;
  // Files a set's parts into their areas, each counting as read.
  void fileParts(PartSet& set);

  // The parts of one splitId, in order of arrival, and when the set began.
  struct PartSet {
    MessageList parts;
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

  TextHashTable<MessageList> areaTable_;
  // Each used slot of areaTable_ holds its list's length plus one; the
  // first slot holding the most is the area a full window writes out.
  SlotMaxIndex areaIndex_;
  uint64_t indexedRebuilds_ = 0;
  TextHashTable<PartSet> partTable_;
  // The sets waiting, oldest first, for the byte bound.
  std::map<uint64_t, std::string> partArrivals_;
  uint64_t nextArrival_ = 0;
  size_t partBytes_ = 0;
  size_t partTableLimit_;
  uint32_t windowSize_;
  uint32_t heldCount_ = 0;
  std::string lastArea_;
  uint32_t readCount_ = 0;
  uint32_t writtenCount_ = 0;
  uint32_t splitMessageCount_ = 0;
  uint32_t splitPartCount_ = 0;
  uint32_t areaTableSize_;
  uint32_t splitSize_ = 0;
  int sortOrder_ = kArrivalOrder;
  bool removeGarbage_ = false;
  ProgressCallback progress_;
};

// The subject with one reply prefix ("Re: ", "Re^2: ", "RE[3]: " ...) removed.
std::string_view subjectKey(std::string_view subject);

#endif  // VANDRY_MESSAGE_MESSAGE_WINDOW_H_
