// MessageWindow: the messages of one packet group held in memory by area,
// written out one whole area at a time when the window is full and all of
// them at the end of the group, each area in arrival, subject-and-date or
// date order. It also keeps the run's message counters.
//
// With a split limit set, every message read is tested for a SPLIT line and
// parts go to the part table (SplitPartTable) until their set is joined; what
// the table hands back, joined messages and parts pushed out by its byte
// bound or left at the end of the group, is filed like any other message.
// Messages over the limit leave through the splitter as parts.
#ifndef VANDRY_PACKET_MESSAGE_WINDOW_H_
#define VANDRY_PACKET_MESSAGE_WINDOW_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/text_hash_table.h"
#include "message/message.h"
#include "message/message_order.h"
#include "message/region_list.h"
#include "packet/slot_max_index.h"
#include "split/part_table.h"

class InputStream;
class PacketWriter;

class MessageWindow {
 public:
  using MessageList = std::vector<Message>;
  using ProgressCallback = std::function<void(uint32_t)>;

  // How many times in a row a message read is joined before it is filed as
  // it stands, remaining SPLIT lines and all. A message split again on its
  // way carries two SPLIT lines; ten leave ample room.
  static constexpr uint32_t kMostJoins = 10;

  static constexpr size_t kDefaultPartTableLimit = SplitPartTable::kDefaultByteLimit;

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
  std::vector<Message*> orderArea(MessageList& list) const { return orderMessages(list, sortOrder_); }

  // Files a part that SplitKludge::recognise has just recognised in the part
  // table (SplitPartTable::add), filing the sets that its byte bound pushes
  // out into their areas, each part counting as read. True when message now
  // holds the joined message; when false, message holds nothing any more.
  bool addSplitPart(Message& message);

  // Files every part still waiting into its area as a message of its own,
  // set by set in table order, each counting as held and read.
  void releaseSplitParts();

  uint32_t heldCount() const { return heldCount_; }
  uint32_t readCount() const { return readCount_; }
  uint32_t writtenCount() const { return writtenCount_; }
  uint32_t splitMessageCount() const { return splitMessageCount_; }
  uint32_t splitPartCount() const { return splitPartCount_; }
  // Messages made by joining parts, in the run.
  uint32_t joinedCount() const { return joinedCount_; }
  // The packed messages the last readPacket read from its packet, parts
  // that went to the part table included.
  uint32_t packetMessageCount() const { return packetMessageCount_; }
  const std::string& lastArea() const { return lastArea_; }
  // For tests that look at the table; changing it would bypass the index.
  TextHashTable<MessageList>& areaTable() { return areaTable_; }
  size_t partTableBytes() const { return partTable_.bytes(); }
  size_t partSetCount() const { return partTable_.setCount(); }

 private:
  // Keeps the emptied buffer of an area's list for the next new area, so
  // that filing a message does not allocate for the list each time an area
  // comes back; only so many lists, and none of a large area.
  static constexpr size_t kMostSpareLists = 64;
  static constexpr size_t kLargestSpareList = 256;
  static constexpr size_t kFirstListRoom = 4;
  void keepSpare(MessageList&& list);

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
  // Files parts the part table handed back into their areas, each counting
  // as read, and empties the list.
  void fileReleased();

  TextHashTable<MessageList> areaTable_;
  // Each used slot of areaTable_ holds its list's length plus one; the
  // first slot holding the most is the area a full window writes out.
  SlotMaxIndex areaIndex_;
  uint64_t indexedRebuilds_ = 0;
  SplitPartTable partTable_;
  MessageList released_;
  std::vector<MessageList> spareLists_;
  uint32_t windowSize_;
  uint32_t heldCount_ = 0;
  std::string lastArea_;
  std::string flushKey_;
  uint32_t readCount_ = 0;
  uint32_t writtenCount_ = 0;
  uint32_t splitMessageCount_ = 0;
  uint32_t splitPartCount_ = 0;
  uint32_t joinedCount_ = 0;
  uint32_t packetMessageCount_ = 0;
  uint32_t areaTableSize_;
  uint32_t splitSize_ = 0;
  int sortOrder_ = kArrivalOrder;
  bool removeGarbage_ = false;
  ProgressCallback progress_;
};

#endif  // VANDRY_PACKET_MESSAGE_WINDOW_H_
